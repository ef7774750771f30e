#include "shell/ConfigInterface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <string>

#include "shell/statstr.h"

// Minimal key store until the configuration store exists.
static std::map<std::string, std::string>& store()
{
    static std::map<std::string, std::string> s;
    return s;
}

int configInt(const char* key)
{
    auto it = store().find(key);
    return it == store().end() ? 0 : atoi(it->second.c_str());
}

int configIntUpdate(const char* key, int* value)
{
    auto it = store().find(key);
    if (it == store().end())
        return 0;
    int v = atoi(it->second.c_str());
    if (v == *value)
        return 0;
    *value = v;
    return 1;
}

int configIntEquals(const char* key, int n)
{
    int v = 0;
    return configIntUpdate(key, &v) && v == n;
}

int configString(const char* key, char* buffer)
{
    auto it = store().find(key);
    if (it == store().end() || it->second == buffer)
        return 0;
    snprintf(buffer, 512, "%s", it->second.c_str());
    return 1;
}

char* configText(const char* key, const char*, const char*, const char*)
{
    char* out = getStaticString(512);
    auto it = store().find(key);
    snprintf(out, 512, "%s", it == store().end() ? "" : it->second.c_str());
    return out;
}

int configSetString(const char* key, const char* value)
{
    bool had = store().count(key) != 0;
    store()[key] = value ? value : "";
    return had;
}

int configSetInt(const char* key, int value)
{
    char text[20];
    snprintf(text, sizeof text, "%d", value);
    return configSetString(key, text);
}

int configStringAlloc(const char* key, char** held)
{
    auto it = store().find(key);
    if (it == store().end() || it->second.empty() || (*held && strcasecmp(*held, it->second.c_str()) == 0))
        return 0;
    free(*held);
    *held = strdup(it->second.c_str());
    return 1;
}

void reloadLanguageConfiguration(const char*) {}
