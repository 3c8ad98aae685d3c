/*
 * Maps virtual key codes to display names through three tables, each built on first use, and lists
 * the calculator's keys with the characters they type. KeyName::of searches the special, letter
 * and function tables in that order and returns the first hit, while isFunction checks only the
 * function table. The calculator list is built once, on the first call, and returned by reference
 * after that.
 */
#include "NotchCore/System/KeyCode.h"

#include "NotchCore/System/HotKeyCombo.h"

#include <QHash>

#include <utility>

namespace quillmere {

namespace {

using Table = QHash<quint32, QString>;

// Turns UTF-16 literals into a hash from code to name; if a code were repeated, the later row
// would win, since insert replaces.
Table build(std::initializer_list<std::pair<quint32, const char16_t*>> rows) {
    Table out;
    for (const auto& [code, name] : rows) {
        out.insert(code, QString::fromUtf16(name));
    }
    return out;
}

const Table& special() {
    static const Table table = build({
        {49, u"Space"},   {36, u"Enter"}, {53, u"Esc"},    {48, u"Tab"}, {51, u"Backspace"},
        {117, u"Delete"}, {123, u"Left"}, {124, u"Right"}, {126, u"Up"}, {125, u"Down"},
        {27, u"-"},       {24, u"="},     {33, u"["},      {30, u"]"},   {42, u"\\"},
        {41, u";"},       {39, u"'"},     {43, u","},      {47, u"."},   {44, u"/"},
        {50, u"`"},
    });
    return table;
}

const Table& letters() {
    static const Table table = build({
        {0, u"A"},  {11, u"B"}, {8, u"C"},  {2, u"D"},  {14, u"E"}, {3, u"F"},
        {5, u"G"},  {4, u"H"},  {34, u"I"}, {38, u"J"}, {40, u"K"}, {37, u"L"},
        {46, u"M"}, {45, u"N"}, {31, u"O"}, {35, u"P"}, {12, u"Q"}, {15, u"R"},
        {1, u"S"},  {17, u"T"}, {32, u"U"}, {9, u"V"},  {13, u"W"}, {7, u"X"},
        {16, u"Y"}, {6, u"Z"},  {29, u"0"}, {18, u"1"}, {19, u"2"}, {20, u"3"},
        {21, u"4"}, {23, u"5"}, {22, u"6"}, {26, u"7"}, {28, u"8"}, {25, u"9"},
    });
    return table;
}

const Table& functions() {
    static const Table table = build({
        {122, u"F1"},  {120, u"F2"},  {99, u"F3"},   {118, u"F4"},  {96, u"F5"},
        {97, u"F6"},   {98, u"F7"},   {100, u"F8"},  {101, u"F9"},  {109, u"F10"},
        {103, u"F11"}, {111, u"F12"}, {105, u"F13"}, {107, u"F14"}, {113, u"F15"},
        {106, u"F16"}, {64, u"F17"},  {79, u"F18"},  {80, u"F19"},  {90, u"F20"},
    });
    return table;
}

} // namespace

std::optional<QString> KeyName::of(quint32 keyCode) {
    for (const Table* table : {&special(), &letters(), &functions()}) {
        const auto it = table->constFind(keyCode);
        if (it != table->constEnd()) {
            return *it;
        }
    }
    return std::nullopt;
}

bool KeyName::isFunction(quint32 keyCode) {
    return functions().contains(keyCode);
}

const QList<KeyCode::CalcKey>& KeyCode::calculator() {
    // The immediately invoked lambda lets the static be initialized once, on first use, with the
    // whole list.
    static const QList<CalcKey> keys = [] {
        QList<CalcKey> out;
        const auto add = [&out](std::initializer_list<quint32> codes, quint32 modifiers,
                                QChar character) {
            for (quint32 code : codes) {
                out.append({code, modifiers, character});
            }
        };
        // The top-row codes run in digit order 0 to 9, as in the letters table, so index digit
        // types '0' + digit; the keypad array follows the same indexing.
        const std::array<quint32, 10> topRow{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        const std::array<quint32, 10> keypad{82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        for (int digit = 0; digit < 10; ++digit) {
            add({topRow[digit]}, 0, QChar(u'0' + digit));
        }
        for (int digit = 0; digit < 10; ++digit) {
            add({keypad[digit]}, 0, QChar(u'0' + digit));
        }
        // Several codes can type one character: three type ',' and four type '='. In the letters
        // table, 8 is the C key and 45 the N key.
        add({47, 43, 65}, 0, u',');
        add({27, 78}, 0, u'-');
        add({69}, 0, u'+');
        add({44, 75}, 0, u'/');
        add({67}, 0, u'*');
        add({24, 81, 36, 76}, 0, u'=');
        // Backspace (code 51) types the control character U+0008.
        add({51}, 0, QChar(0x0008));
        add({71, 8}, 0, u'C');
        add({45}, 0, u'n');
        // The shifted entries come last. Code 24 appears twice, plain for '=' and with shift for
        // '+', so the code alone does not pick an entry.
        const quint32 shift = HotKeyCombo::shift;
        add({24}, shift, u'+');
        add({23}, shift, u'%');
        add({28}, shift, u'*');
        add({25}, shift, u'(');
        add({29}, shift, u')');
        // 20 digit keys, 17 plain symbols and 5 shifted ones make the 42 entries.
        return out;
    }();
    return keys;
}

} // namespace quillmere
