// SPDX-License-Identifier: MIT
#include "SpokenText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString counted(qsizetype count, const QString& one, const QString& many)
{
    return count == 1 ? u"1 "_s + one : u"%1 %2"_s.arg(count).arg(many);
}

// The characters of a text as the user sees them: a joined emoji sequence, a flag, a letter with
// its marks are each one.
QStringList graphemes(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        clusters.append(text.sliced(start, finder.position() - start));
        start = finder.position();
    }
    return clusters;
}

// A text of white space only, by what it holds: "20 spaces", "4 line breaks", ...
QString blankText(const QString& text)
{
    const qsizetype spaces = text.count(u' ');
    const qsizetype lineBreaks = text.count(u'\n');
    const qsizetype tabs = text.count(u'\t');
    const qsizetype others = text.size() - spaces - lineBreaks - tabs;
    QStringList parts;
    if (spaces)
        parts.append(counted(spaces, u"space"_s, u"spaces"_s));
    if (lineBreaks)
        parts.append(counted(lineBreaks, u"line break"_s, u"line breaks"_s));
    if (tabs)
        parts.append(counted(tabs, u"tab"_s, u"tabs"_s));
    if (others)
        parts.append(counted(others, u"other blank"_s, u"other blanks"_s));
    return parts.join(u", "_s);
}

// How long a character takes to hear, in letters: a digit is spoken as part of a number, a symbol
// such as an emoji or a flag by its name.
qsizetype weightOf(const QString& character)
{
    const char32_t first = character.toUcs4().value(0);
    if (QChar::isDigit(first))
        return SpokenText::digitWeight;
    return QChar::category(first) == QChar::Symbol_Other ? SpokenText::symbolWeight : 1;
}

// One spoken word: a run of characters between blanks, or the word said for a run of bytes that
// are not text or of NULs, which stands apart from the text around it.
struct Word {
    QString text;
    qsizetype characters = 0;
    qsizetype weight = 0;
    bool endsLine = false;
};

// The word said for a run of bytes that are not text, or of NULs; none for other characters.
QString markerWord(const QString& character, qsizetype run)
{
    if (character == QChar(QChar::ReplacementCharacter))
        return run == 1 ? u"invalid byte"_s : u"invalid bytes"_s;
    if (character == QChar(u'\0'))
        return run == 1 ? u"null"_s : u"nulls"_s;
    return QString();
}

QList<Word> wordsOf(const QStringList& characters)
{
    QList<Word> words;
    Word word;
    auto endWord = [&] {
        if (word.characters > 0)
            words.append(std::exchange(word, Word{}));
    };
    for (qsizetype at = 0; at < characters.size();) {
        const QString& character = characters.at(at);
        if (character == u"\n"_s) {
            endWord();
            if (!words.isEmpty())
                words.last().endsLine = true;
            ++at;
        } else if (character.size() == 1 && character.front().isSpace()) {
            endWord();
            ++at;
        } else if (!markerWord(character, 1).isEmpty()) {
            qsizetype run = 1;
            while (at + run < characters.size() && characters.at(at + run) == character)
                ++run;
            endWord();
            const QString said = markerWord(character, run);
            words.append({said, said.size(), said.size()});
            at += run;
        } else {
            word.text += character;
            ++word.characters;
            word.weight += weightOf(character);
            ++at;
        }
    }
    endWord();
    return words;
}

}

QString SpokenText::of(const AnsiString& bytes)
{
    QString text = toDisplayText(bytes);
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    if (text.isEmpty())
        return u"empty"_s;
    if (text.trimmed().isEmpty())
        return blankText(text);

    const QStringList characters = graphemes(text);
    QString spoken;
    qsizetype spokenWeight = 0;
    bool cut = false;
    bool lineEnded = false;
    for (Word word : wordsOf(characters)) {
        if (word.characters > longestWord) {
            QString start;
            qsizetype startWeight = 0;
            for (const QString& character : graphemes(word.text)) {
                if (startWeight > 0 && startWeight + weightOf(character) > startOfLongWord)
                    break;
                start += character;
                startWeight += weightOf(character);
            }
            word.text = u"%1…, a word of %2 characters,"_s.arg(start).arg(word.characters);
            word.weight = startWeight + word.text.size() - start.size();
        }
        QString separator;
        if (!spoken.isEmpty()) {
            // A pause after a line that ends in a letter or digit: a full stop before a capital, a
            // comma before anything else, as a full stop there is not heard (docs/decisions.md).
            if (lineEnded && spoken.back().isLetterOrNumber())
                separator += word.text.front().isUpper() ? u'.' : u',';
            separator += u' ';
        }
        if (spokenWeight + separator.size() + word.weight > longest) {
            cut = true;
            break;
        }
        spoken += separator + word.text;
        spokenWeight += separator.size() + word.weight;
        lineEnded = word.endsLine;
    }
    if (spoken.endsWith(u','))
        spoken.chop(1);
    if (cut)
        spoken += u"…, %1 characters in all"_s.arg(characters.size());
    return spoken;
}
