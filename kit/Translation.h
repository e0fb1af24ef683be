#pragma once
// The program's texts in the operator's language. English is the source: every
// text is written in English in the code, and the German catalog, built into
// the core library, holds the other language. The language is the system's
// (LANG, LANGUAGE and LC_MESSAGES on Linux, the display language on Windows);
// "C" and any language without a catalog show the English source.
//
// Never translated: the application's name (it names the settings too), the
// settings' sections and keys, JSON and anything else a program reads, exit
// codes, and the system's own error texts, which come in the system's language.

#include <cstddef>
#include <initializer_list>
#include <string>

class QLocale;

// The translation of pszSource in pszContext, in UTF-8; pszSource itself when
// no catalog has one. lupdate reads calls of this as it reads
// QCoreApplication::translate (scripts/check-translations.py gives it the alias).
std::string KitTranslate(const char* pszContext, const char* pszSource,
                         const char* pszDisambiguation = nullptr);

// strTemplate (a translated sentence) with %1 to %9 replaced by the parts, in
// one pass, so that a '%' in a part (a path, what was typed) stays a character.
// With pMarkAt, where part nMark (counting from 1) landed in the result, for a
// caller that shortens that part later; unchanged when the template lacks it.
std::string KitSay(const std::string& strTemplate, std::initializer_list<std::string> parts,
                   std::size_t nMark = 0, std::size_t* pMarkAt = nullptr);

// The decimal sign of the texts' language: "." in English, "," in German.
// Numbers in a sentence take it, not the C library's locale's (LC_NUMERIC),
// which need not be the language the sentence is in.
std::string KitDecimalSign();

// Loads the program's catalog for the first of locale's languages that has
// one, and Qt's own (Yes, No, the file dialog) for that same language, and
// installs them in the running QCoreApplication, which owns them. Qt's are
// looked for where this Qt keeps them, and on Windows in the translations
// folder beside the program. Returns whether the program's own catalog was
// found (false for English, and for a language without one, which leaves
// Qt's texts English too).
bool KitInstallTranslations(const QLocale& locale);
bool KitInstallTranslations();
// Removes and frees what KitInstallTranslations installed: English again.
void KitRemoveTranslations();
