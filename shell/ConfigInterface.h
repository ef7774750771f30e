// Typed accessors over theConfiguration.
#pragma once

int configInt(const char* key);
int configIntUpdate(const char* key, int* value);
int configIntEquals(const char* key, int n);
int configString(const char* key, char* buffer);   // buffer of 512 characters
char* configText(const char* key, const char* p1 = nullptr, const char* p2 = nullptr,
                 const char* p3 = nullptr);
int configSetString(const char* key, const char* value);
int configSetInt(const char* key, int value);
int configStringAlloc(const char* key, char** held);
void reloadLanguageConfiguration(const char* languageName);
