/*
 * Keeps translated texts in a hash table keyed by the English text and looks them up for the
 * current language. loadTranslationFile reads a file into one buffer and enterEntries cuts it up
 * in place, so the nodes point into the buffers and hold no copies. The table and the current
 * language are file-wide and have no lock. Until a language is set and its file loaded, translate
 * answers its own argument. resetTranslations drops everything, and with it each translation
 * handed out before.
 */
#include "shell/xlat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/psystem.h"
#include "shell/BaseFile.h"
#include "shell/InputQueue.h"
#include "shell/FileSpec.h"
#include "shell/ConfigInterface.h"
#include "shell/exceptions.h"
#include "shell/trace.h"
#include "shell/xlatfmt.h"

namespace {

// The key points into the buffer of the language that first named it, text[i] into the buffer of
// language i. A null text means that language has no entry.
struct TranslationNode {
    TranslationNode* next;
    const char* text[LANG_COUNT];
    const char* key;
};

// Each bucket is a chain in strcmp order. The table owns its nodes and buffers, and a buffer that
// is not null marks its language as loaded.
struct TranslationTable {
    char* textBuffer[LANG_COUNT] = {};
    TranslationNode* buckets[256] = {};

    TranslationNode* find(const char* key) const;
    void insert(TranslationNode* node);
};

TranslationTable table;
int currentLanguage = LANG_NONE;

// Must stay in the order of the LANG_ values, which index it.
const char* const languageNames[LANG_COUNT] = {"english", "french", "german",
                                               "spanish", "japanese", "portuguese"};

TranslationNode* TranslationTable::find(const char* key) const
{
    QM_ASSERT(key != NULL);
    if (!key)
        return nullptr;
    for (TranslationNode* n = buckets[translationHash(key)]; n; n = n->next)
        if (strcmp(n->key, key) == 0)
            return n;
    return nullptr;
}

void TranslationTable::insert(TranslationNode* node)
{
    QM_ASSERT(node->key != NULL);
    if (!node->key)
        return;
    // link addresses the pointer to change, so inserting at the head of a bucket and in its middle
    // is the same step.
    TranslationNode** link = &buckets[translationHash(node->key)];
    while (*link) {
        int order = strcmp((*link)->key, node->key);
        if (order == 0) {
            trace(TRACE_ERROR, "Duplicate key in language hash bucket: \"%s\". Not added.\n", node->key);
            QM_ASSERT(false);
            return;
        }
        if (order > 0)
            break;
        link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
}

// Pairs every complete entry of a loaded text with its key.
void enterEntries(int language, char* text)
{
    // An entry is a '*' line, the key, a '-' line, the translation and a '=' line; only the first
    // character of a marker line counts. "*\nHello\n-\nHallo\n=" pairs Hello with Hallo. Keys and
    // translations may span lines, and an entry without its '=' is dropped.
    enum { OUTSIDE, KEY, TRANSLATION } state = OUTSIDE;
    char* key = nullptr;
    char* translation = nullptr;
    char* line = text;
    while (*line) {
        char* lineEnd = strchr(line, '\n');
        char* next = lineEnd ? lineEnd + 1 : line + strlen(line);
        switch (state) {
        case OUTSIDE:
            if (line[0] == '*') {
                state = KEY;
                key = next;
            }
            break;
        case KEY:
            if (line[0] == '-') {
                // The line break before the '-' line ends the key; an empty
                // key has only the break of the '*' line before it.
                line[-1] = '\0';
                if (key > line - 1)
                    key = line - 1;
                state = TRANSLATION;
                translation = next;
            }
            break;
        case TRANSLATION:
            if (line[0] == '=') {
                line[-1] = '\0';
                if (translation > line - 1)
                    translation = line - 1;
                state = OUTSIDE;
                // Translations serve as formats: one that would read other
                // arguments than its English text passes is left out.
                if (!xlatFormatsAgree(key, translation)) {
                    trace(TRACE_ERROR, "Translation of \"%s\" reads other arguments. Not added.\n", key);
                    break;
                }
                TranslationNode* node = table.find(key);
                // The key may be known from another language, or from an earlier entry of this
                // one, whose translation is then replaced.
                if (node) {
                    node->text[language] = translation;
                } else {
                    node = new TranslationNode{};
                    node->key = key;
                    node->text[language] = translation;
                    table.insert(node);
                }
            }
            break;
        }
        line = next;
    }
}

}  // namespace


// The formatter translates through this module.
static const bool translateInstalled = (xlatTranslateHook = translate, true);

unsigned translationHash(const char* text)
{
    // Unsigned bytes keep the sum a valid bucket index for accented letters too. Order does not
    // count: "ab" and "ba" both give 195.
    unsigned char sum = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        sum = (unsigned char)(sum + *p);
    return sum;
}

const char* translate(const char* text)
{
    // setLanguage does not check its range, so this test also guards the index into the node's
    // texts.
    if (!text || currentLanguage <= LANG_ENGLISH || currentLanguage >= LANG_COUNT)
        return text;
    const TranslationNode* node = table.find(text);
    if (!node || !node->text[currentLanguage])
        return text;
    return node->text[currentLanguage];
}

int loadTranslationFile(int language, const char* fileName)
{
    if (language < 0 || language >= LANG_COUNT)
        return 0;
    QM_ASSERT(table.textBuffer[language] == NULL);
    // A language loads once, since nodes already point into its buffer; only resetTranslations
    // makes room for another load.
    if (table.textBuffer[language])
        return 0;
    std::string path = buildPath(PATH_DIR, "d", PATH_FILE, fileName, 0);
    if (whereIsFile(path.c_str()) == FILE_MISSING) {
        trace(TRACE_ERROR, "Failed to open the translation file \"%s\"\n", path.c_str());
        return 0;
    }
    std::string content;
    try {
        BaseFile bf;
        bf.open(path.c_str());
        QM_ASSERT(bf.isOpen());
        long size = bf.size();
        if (size < 0) {
            trace(TRACE_ERROR, "Failed to get translation file length for \"%s\"\n", path.c_str());
            bf.close();
            return 0;
        }
        content.resize((size_t)size);
        content.resize(bf.read(content.data(), (size_t)size));
        bf.close();
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        trace(TRACE_ERROR, "Failed to open the translation file \"%s\"\n", path.c_str());
        return 0;
    }
    // The buffer has the file's length; its last byte becomes the end of the
    // text. An empty file gives an empty text.
    size_t size = content.size();
    char* buffer = (char*)malloc(size ? size : 1);
    QM_ASSERT(buffer != NULL);
    if (!buffer)
        return 0;
    if (size)
        memcpy(buffer, content.data(), size - 1);
    buffer[size ? size - 1 : 0] = '\0';
    // A carriage return left at the end of a key would keep it from matching. The writing position
    // never passes the reading one, so the text shrinks in place.
    char* out = buffer;
    for (const char* in = buffer; *in; ++in)
        if (*in != '\r')
            *out++ = *in;
    *out = '\0';
    table.textBuffer[language] = buffer;
    enterEntries(language, buffer);
    return 1;
}

// A file that fails is traced by the loader and its language stays untranslated; the answer is 1
// all the same.
int loadTranslationFiles()
{
    loadTranslationFile(LANG_GERMAN, "xlat.german");
    loadTranslationFile(LANG_PORTUGUESE, "xlat.portuguese");
    return 1;
}

int getCurrentLanguage()
{
    return currentLanguage;
}

int setLanguage(int language)
{
    if (language == currentLanguage)
        return 0;
    // Set before the reload, so that code run by it already sees the new language.
    currentLanguage = language;
    reloadLanguageConfiguration(languageName(language));
    return 1;
}

int systemLanguage()
{
    std::string code = plat::userLanguageCode();
    if (code == "fr") return LANG_FRENCH;
    if (code == "de") return LANG_GERMAN;
    if (code == "es") return LANG_SPANISH;
    if (code == "ja") return LANG_JAPANESE;
    if (code == "pt") return LANG_PORTUGUESE;
    return LANG_ENGLISH;
}

const char* languageName(int language)
{
    if (language < 0 || language >= LANG_COUNT)
        return "";
    return languageNames[language];
}

int languageByName(const char* name)
{
    if (!name)
        return LANG_ENGLISH;
    for (int i = 0; i < LANG_COUNT; ++i)
        if (strcmp(name, languageNames[i]) == 0)
            return i;
    return LANG_ENGLISH;
}

const char* translatedLanguageName(int language)
{
    return translate(languageName(language));
}

// Nodes and buffers must go together, since the nodes point into the buffers. The cleared buffer
// pointers let each language be loaded again.
void resetTranslations()
{
    for (auto& bucket : table.buckets) {
        while (bucket) {
            TranslationNode* next = bucket->next;
            delete bucket;
            bucket = next;
        }
    }
    for (auto& text : table.textBuffer) {
        free(text);
        text = nullptr;
    }
    currentLanguage = LANG_NONE;
}
