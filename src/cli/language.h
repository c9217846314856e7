#pragma once
// The command line speaks one language, the locale's: Russian under a Russian
// locale, English otherwise. Texts are written in English in the code and
// looked up in the translations (po/LANG.po) at run time, through gettext.
//
// Thread rules: `useLocaleLanguage` once, first thing in main; the rest from
// any thread afterwards.

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for translation where it is defined; `tr` translates it where
// it is used.
#define N_(text) text

// Chooses the language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, and finds
// the translations in `localeFolder` (share/locale beside the program).
void useLocaleLanguage(const std::string& localeFolder);

// The text in the chosen language; the English text itself when there is no
// translation.
const char* tr(const char* english);
// The form of the text for `count` (languages differ in how many forms they have).
const char* trn(const char* singular, const char* plural, unsigned long count);

// `pattern` with each "{}" replaced by the next of `values`, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);
