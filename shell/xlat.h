// Translation of the texts shown to the user, and the current language.
#pragma once

enum {
    LANG_NONE = -1,
    LANG_ENGLISH = 0,
    LANG_FRENCH = 1,
    LANG_GERMAN = 2,
    LANG_SPANISH = 3,
    LANG_JAPANESE = 4,
    LANG_PORTUGUESE = 5,
    LANG_COUNT = 6
};

// The text in the current language; the text itself when there is no
// translation (or the language is English or not yet chosen). A translation
// lives for the whole run.
const char* translate(const char* text);

// Loads "xlat.german" and "xlat.portuguese"; answers 1.
int loadTranslationFiles();
// Loads one translation file (found as d/NAME) for a language; 1 loaded.
int loadTranslationFile(int language, const char* fileName);

int getCurrentLanguage();
// Makes the language current and reloads the language configuration;
// 1 when it changed.
int setLanguage(int language);
// The language of the user's locale (LANG_ENGLISH for any other).
int systemLanguage();
const char* languageName(int language);          // lower-case name; "" out of range
int languageByName(const char* name);            // exact (case counts); 0 otherwise
const char* translatedLanguageName(int language);

// The sum of a text's bytes modulo 256.
unsigned translationHash(const char* text);

// Forgets every translation and the current language (tests).
void resetTranslations();
