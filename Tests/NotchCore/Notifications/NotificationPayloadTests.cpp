/*
 * Tests NotificationPayload::parse and PropertyListGuard. The property lists are built with
 * libplist in XML or binary form, or assembled byte by byte. Helpers build a tree, write it out
 * (which frees the tree) and parse the bytes with fixed app data, so each case only compares the
 * record's fields. The guard cases check that over-large input, over-deep input, markup that could
 * hide nesting and keys holding NUL are refused by both acceptable() and parse(). treeAcceptable
 * is checked on trees built directly. Seeded random damage checks that the decoder never crashes
 * and that any record it returns has some text.
 */
#include "NotchCore/Notifications/NotificationPayload.h"
#include "NotchCore/Notifications/PropertyListGuard.h"

#include <plist/plist.h>

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Picks the serializer in write; the reading tests run every case in both forms.
enum class Form { xml, binary };

// A dictionary built from "key" -> value nodes, written in one of the two forms.
QByteArray write(plist_t root, Form form) {
    // The bytes are copied into the QByteArray before the libplist buffer is freed with the free
    // call that matches its form. The root is freed here too, so a tree can be written only once.
    char* bytes = nullptr;
    uint32_t length = 0;
    if (form == Form::xml) {
        plist_to_xml(root, &bytes, &length);
    } else {
        plist_to_bin(root, &bytes, &length);
    }
    QByteArray out(bytes, static_cast<qsizetype>(length));
    form == Form::xml ? plist_to_xml_free(bytes) : plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

// The dictionary takes over each value node, so freeing the root in write also frees every node
// placed in it.
plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> items) {
    plist_t node = plist_new_dict();
    for (const auto& [key, value] : items) {
        plist_dict_set_item(node, key, value);
    }
    return node;
}

plist_t text(const char* value) {
    return plist_new_string(value);
}

// The app is "B", named "Bee", with delivery date 500. "B-4711" is the id the record gets when the
// payload gives none of its own. Cases below show an iden turning the id into "B/<iden>".
std::optional<NotchNotification> parse(const QByteArray& bytes) {
    return NotificationPayload::parse(bytes, QStringLiteral("B"), QStringLiteral("Bee"), 500,
                                      QStringLiteral("B-4711"));
}

} // namespace

// Keys, their order and the choice of the inner request, on both forms.
TEST(NotificationPayload, ReadsKeysInOrderOnBothForms) {
    struct Case {
        const char* name;
        std::function<plist_t()> make;
        // nullopt means parse must return no record at all.
        std::optional<std::array<const char*, 4>> expected; // title, subtitle, body, id
    };
    const std::vector<Case> cases = {
        {"root without req",
         [] {
             return dict({{"titl", text("Hello")}});
         },
         std::array<const char*, 4>{"Hello", "", "", "B-4711"}},
        {"req that is a string: root is the request",
         [] {
             return dict({{"req", text("x")}, {"titl", text("Root")}});
         },
         std::array<const char*, 4>{"Root", "", "", "B-4711"}},
        {"req dictionary hides the root's texts",
         [] {
             // The req dictionary is taken as the request even though it holds no text. The root's
             // "titl" is then not used, so no text is found and nothing is returned.
             return dict({{"req", dict({{"iden", text("a")}})}, {"titl", text("Root")}});
         },
         std::nullopt},
        {"blank titl, padded title",
         [] {
             // An all-blank "titl" counts as missing, and the text found under "title" is trimmed.
             return dict({{"req", dict({{"titl", text("   ")}, {"title", text(" Hi ")}})}});
         },
         std::array<const char*, 4>{"Hi", "", "", "B-4711"}},
        {"empty body falls to mesg",
         [] {
             return dict({{"req", dict({{"body", text("")}, {"mesg", text("x")}})}});
         },
         std::array<const char*, 4>{"", "", "x", "B-4711"}},
        {"empty mesg falls to message",
         [] {
             return dict({{"req", dict({{"mesg", text(" \n")}, {"message", text("y")}})}});
         },
         std::array<const char*, 4>{"", "", "y", "B-4711"}},
        {"subtitle keys",
         [] {
             return dict({{"req", dict({{"subtitle", text("S")}})}});
         },
         std::array<const char*, 4>{"", "S", "", "B-4711"}},
        {"no texts, only id and date",
         [] {
             return dict({{"req", dict({{"iden", text("a")}, {"date", plist_new_real(5)}})}});
         },
         std::nullopt},
        {"iden gives the identity",
         [] {
             return dict({{"req", dict({{"titl", text("T")}, {"iden", text("abc")}})}});
         },
         std::array<const char*, 4>{"T", "", "", "B/abc"}},
        {"numeric iden is passed over",
         [] {
             // An iden that is not a string is skipped for the next key, "identifier".
             return dict({{"req", dict({{"titl", text("T")},
                                        {"iden", plist_new_uint(4)},
                                        {"identifier", text("q")}})}});
         },
         std::array<const char*, 4>{"T", "", "", "B/q"}},
        {"a number where a text belongs",
         [] {
             // A real number under "titl" is ignored like a missing key, and the body still makes
             // a record.
             return dict({{"req", dict({{"titl", plist_new_real(3)}, {"body", text("b")}})}});
         },
         std::array<const char*, 4>{"", "", "b", "B-4711"}},
    };
    for (Form form : {Form::xml, Form::binary}) {
        for (const Case& c : cases) {
            // make builds a fresh tree on each call because write frees the tree it is given. That
            // is why each case holds a function rather than a tree, and runs once per form.
            const auto note = parse(write(c.make(), form));
            SCOPED_TRACE(std::string(c.name) + (form == Form::xml ? " (xml)" : " (binary)"));
            // Presence must match before the fields are compared; a missing record ends the case
            // here.
            ASSERT_EQ(note.has_value(), c.expected.has_value());
            if (!note) {
                continue;
            }
            EXPECT_EQ(note->title, QString::fromUtf8((*c.expected)[0]));
            EXPECT_EQ(note->subtitle, QString::fromUtf8((*c.expected)[1]));
            EXPECT_EQ(note->body, QString::fromUtf8((*c.expected)[2]));
            EXPECT_EQ(note->id, QString::fromUtf8((*c.expected)[3]));
            EXPECT_EQ(note->appBundleID, QStringLiteral("B"));
            EXPECT_EQ(note->appName, QStringLiteral("Bee"));
        }
    }
}

TEST(NotificationPayload, ChoosesTheDate) {
    struct Case {
        const char* name;
        std::function<plist_t()> make;
        Date expected;
    };
    // Each call makes a new title node, because every tree owns and frees its own nodes.
    const auto t = [] { return text("T"); };
    const std::vector<Case> cases = {
        {"inner date value wins",
         [&] {
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_date(100, 0)}})},
                          {"date", plist_new_date(200, 0)}});
         },
         100},
        {"inner zero falls to the root",
         [&] {
             // A date of 0 in the request counts as absent, so the root's date, 300, is used.
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_real(0)}})},
                          {"date", plist_new_real(300)}});
         },
         300},
        {"number 1 is one second after the reference",
         [&] {
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_real(1)}})}});
         },
         1},
        {"integer seconds",
         [&] {
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_uint(42)}})}});
         },
         42},
        {"negative: delivery date",
         [&] {
             // Negative, non-finite and text dates are all rejected, and the record falls back to
             // the delivery date of 500 given to parse.
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_real(-4)}})}});
         },
         500},
        {"not finite: delivery date",
         [&] {
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_real(std::nan(""))}})}});
         },
         500},
        {"infinite: delivery date",
         [&] {
             return dict({{"req", dict({{"titl", t()}, {"date", plist_new_real(INFINITY)}})}});
         },
         500},
        {"a text: delivery date",
         [&] {
             return dict({{"req", dict({{"titl", t()}, {"date", text("2020")}})}});
         },
         500},
        {"nowhere: delivery date",
         [&] {
             return dict({{"req", dict({{"titl", t()}})}});
         },
         500},
    };
    for (Form form : {Form::binary, Form::xml}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto note = parse(write(c.make(), form));
            ASSERT_TRUE(note);
            EXPECT_DOUBLE_EQ(note->date, c.expected);
        }
    }
}

TEST(NotificationPayload, NoDictionaryGivesNothing) {
    EXPECT_FALSE(parse("not a property list"));
    EXPECT_FALSE(parse({}));
    // A well-formed list whose root is an array or a string is refused like bytes that are no list
    // at all.
    EXPECT_FALSE(parse(write(plist_new_array(), Form::binary)));
    EXPECT_FALSE(parse(write(text("x"), Form::xml)));
}

// Nesting deep enough to overflow the parser's stack is refused before it is parsed, in both
// forms; a list of many references to one array cannot make the walk explode either.
TEST(NotificationPayload, DeepOrWideListsAreRefusedBeforeParsing) {
    // Forty levels are already refused, and 100000 is far deeper. Each depth is tried as nested
    // XML arrays and as a chained binary list.
    for (int depth : {40, 100000}) {
        QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>req</key>";
        for (int i = 0; i < depth; ++i) {
            xml += "<array>";
        }
        for (int i = 0; i < depth; ++i) {
            xml += "</array>";
        }
        xml += "</dict></plist>";
        EXPECT_FALSE(PropertyListGuard::acceptable(xml)) << depth;
        EXPECT_FALSE(parse(xml));

        // Binary: object i is an array holding object i + 1.
        QByteArray bin = "bplist00";
        QList<quint32> offsets;
        for (int i = 0; i < depth; ++i) {
            // Each object's start is recorded here for the offset table written after all objects.
            offsets << static_cast<quint32>(bin.size());
            if (i == depth - 1) {
                bin += char(0xA0);
            } else {
                bin += char(0xA1);
                // The reference to the next object is written big-endian in 4 bytes, matching the
                // reference width set in the trailer.
                const quint32 next = i + 1;
                bin += char(next >> 24), bin += char(next >> 16), bin += char(next >> 8),
                    bin += char(next);
            }
        }
        // The offset table starts right after the last object, and the trailer records that
        // position.
        const quint64 table = bin.size();
        for (quint32 o : offsets) {
            bin += char(o >> 24), bin += char(o >> 16), bin += char(o >> 8), bin += char(o);
        }
        QByteArray trailer(32, '\0');
        // Offsets and references are 4 bytes wide, because with 100000 objects offsets no longer
        // fit in fewer bytes.
        trailer[6] = 4;
        trailer[7] = 4;
        for (int i = 0; i < 8; ++i) {
            // Big-endian, following the trailer layout used in dictionaryWithRawKey: bytes 8 to 15
            // hold the object count (depth), and bytes 24 to 31 hold the offset table's position.
            trailer[8 + i] = char(quint64(depth) >> (56 - 8 * i));
            trailer[24 + i] = char(table >> (56 - 8 * i));
        }
        bin += trailer;
        EXPECT_FALSE(PropertyListGuard::acceptable(bin)) << depth;
        EXPECT_FALSE(parse(bin));
    }
    // Input one byte over maxBytes is refused whatever it holds.
    EXPECT_FALSE(PropertyListGuard::acceptable(QByteArray(PropertyListGuard::maxBytes + 1, 'x')));
}

// Markup that hides nesting from the count before parsing, or that the parser could expand, is
// refused; the plain forms (declaration, DOCTYPE, comments, predefined and character references)
// still read.
TEST(NotificationPayload, XmlThatCouldHideNestingIsRefused) {
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    const QByteArray body = "<plist version=\"1.0\"><dict><key>titl</key>"
                            "<string>A &amp; B &#65;&#x42;</string><!-- <array> --></dict></plist>";
    // A declaration, a DOCTYPE, a comment holding "<array>", and predefined and character
    // references are all accepted.
    ASSERT_TRUE(PropertyListGuard::acceptable(head + body));
    const auto note = parse(head + body);
    ASSERT_TRUE(note);
    // "&amp;" reads as "&", "&#65;" as "A" and "&#x42;" as "B".
    EXPECT_EQ(note->title, QStringLiteral("A & B AB"));
    // A byte order mark and whitespace before the declaration are still accepted.
    EXPECT_TRUE(PropertyListGuard::acceptable("\xEF\xBB\xBF " + head + body));

    QByteArray hidden = "<plist version=\"1.0\"><dict><key>req</key>";
    for (int i = 0; i < 40; ++i) {
        // The instruction holds a "</array>" that a plain tag count would take as a closing tag,
        // although the parser sees none. The 40 arrays are therefore really nested 40 deep.
        hidden += "<array><?x </array>?>";
    }
    hidden += "</dict></plist>";

    const struct {
        const char* name;
        QByteArray xml;
    } refused[] = {
        {"instructions that hide closing tags", hidden},
        {"an instruction after the start", body + "<?x?>"},
        {"a second declaration", head + "<?xml version=\"1.0\"?>" + body},
        {"an internal subset",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]>" + body},
        {"a declaration", "<!ENTITY e \"x\">" + body},
        {"an entity", "<plist><dict><key>titl</key><string>&e;</string></dict></plist>"},
        {"an unended reference",
         "<plist><dict><key>titl</key><string>&#65</string></dict></plist>"},
        {"CDATA", "<plist><dict><key>titl</key><![CDATA[</dict>]]></dict></plist>"},
        {"markup inside a tag", "<plist><array x=\"</array>\"></array></plist>"},
    };
    // Every form is refused by the guard, and parse returns nothing for it as well.
    for (const auto& c : refused) {
        EXPECT_FALSE(PropertyListGuard::acceptable(c.xml)) << c.name;
        EXPECT_FALSE(parse(c.xml)) << c.name;
    }
}

// The parsed tree is measured without recursion: a tree deeper than the limit is refused,
// whichever way it was made.
TEST(NotificationPayload, ParsedTreesAreMeasuredWithoutRecursion) {
    // The root counts as the first level, so the loop from 1 gives exactly depth nested
    // containers. Each one holds the next under key "k" or as its only item.
    const auto nested = [](int depth, bool dictionaries) {
        plist_t root = dictionaries ? plist_new_dict() : plist_new_array();
        plist_t inner = root;
        for (int i = 1; i < depth; ++i) {
            plist_t child = dictionaries ? plist_new_dict() : plist_new_array();
            if (dictionaries) {
                plist_dict_set_item(inner, "k", child);
            } else {
                plist_array_append_item(inner, child);
            }
            inner = child;
        }
        return root;
    };
    for (bool dictionaries : {false, true}) {
        for (const auto& [depth, accepted] :
             {std::pair{PropertyListGuard::maxDepth, true},
              std::pair{PropertyListGuard::maxDepth + 1, false}, std::pair{5000, false}}) {
            plist_t tree = nested(depth, dictionaries);
            EXPECT_EQ(PropertyListGuard::treeAcceptable(tree), accepted)
                << depth << " " << dictionaries;
            plist_free(tree);
        }
    }
    // An empty tree passes.
    EXPECT_TRUE(PropertyListGuard::treeAcceptable(nullptr));
}

// Random damage to real payloads never crashes the decoder; whatever it returns is a record
// with some text.
TEST(NotificationPayload, MutatedPayloadsNeverCrash) {
    // A fixed seed makes each run apply the same damage.
    QRandomGenerator random(1234);
    for (Form form : {Form::binary, Form::xml}) {
        const QByteArray good = write(dict({{"req", dict({{"titl", text("Title")},
                                                          {"body", text("Body text")},
                                                          {"iden", text("id-1")},
                                                          {"date", plist_new_date(1000, 5)},
                                                          {"list", plist_new_array()}})},
                                            {"date", plist_new_real(7)}}),
                                      form);
        // The undamaged payload must parse, so that any later refusal comes from the damage.
        ASSERT_TRUE(parse(good));
        for (int round = 0; round < 3000; ++round) {
            QByteArray bad = good;
            const int edits = 1 + static_cast<int>(random.bounded(6));
            for (int e = 0; e < edits; ++e) {
                // Each edit overwrites, removes up to 8 bytes, or inserts one byte at a random
                // place.
                const auto at = static_cast<qsizetype>(random.bounded(bad.size()));
                switch (random.bounded(3)) {
                case 0:
                    bad[at] = static_cast<char>(random.bounded(256));
                    break;
                case 1:
                    bad.remove(at, 1 + static_cast<qsizetype>(random.bounded(8)));
                    break;
                default:
                    bad.insert(at, static_cast<char>(random.bounded(256)));
                }
                // bounded needs a positive bound, so an emptied buffer is replaced by one byte to
                // keep the next position in range.
                if (bad.isEmpty()) {
                    bad = "x";
                }
            }
            // Either no record or one with at least one text is accepted.
            if (const auto note = parse(bad)) {
                EXPECT_FALSE(note->title.isEmpty() && note->subtitle.isEmpty() &&
                             note->body.isEmpty());
            }
        }
    }
}

namespace {

// A binary list of one dictionary {key: "xyz"} whose key object is written as given (marker and
// bytes): the parser takes any string there, whatever characters it holds.
QByteArray dictionaryWithRawKey(const QByteArray& keyObject) {
    QByteArray bin = "bplist00";
    // This is object 0, a one-entry dictionary whose key is object 1 and whose value is object 2.
    // Object 0 starts at offset 8, right after the header.
    bin += "\xD1\x01\x02";
    // Offsets are single bytes, so the whole list must stay under 256 bytes. For the NUL key, the
    // key starts at 11, the value at 16 and the table at 20.
    const auto keyAt = static_cast<char>(bin.size());
    bin += keyObject;
    const auto valueAt = static_cast<char>(bin.size());
    bin += "\x53xyz";
    const auto table = static_cast<char>(bin.size());
    bin += char(8);
    bin += keyAt;
    bin += valueAt;
    QByteArray trailer(32, '\0');
    trailer[6] = 1;  // offset width
    trailer[7] = 1;  // reference width
    trailer[15] = 3; // objects
    trailer[31] = table;
    // Trace for the NUL key: 8 + 3 + 5 + 4 + 3 + 32 = 55 bytes, the size the test checks.
    return bin + trailer;
}

QByteArray utf16Key(std::initializer_list<char16_t> units) {
    // The unit count is ORed into the marker byte, so this serves keys of at most 15 units, as
    // every case here uses. Each unit is then written high byte first.
    QByteArray key(1, static_cast<char>(0x60 | units.size()));
    for (char16_t unit : units) {
        key += static_cast<char>(unit >> 8);
        key += static_cast<char>(unit & 0xFF);
    }
    return key;
}

} // namespace

// A key holding a NUL character parses, but asking the parser for it aborts the process: such a
// list is refused before parsing, and the walk of a parsed tree never asks for keys.
TEST(NotificationPayload, KeysWithANulCharacterNeverReachTheParser) {
    // The key is "t" followed by a NUL unit, written as marker 0x62 and four bytes.
    const QByteArray nulKey = dictionaryWithRawKey(utf16Key({u't', 0}));
    ASSERT_EQ(nulKey.size(), 55);
    const struct {
        const char* name;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"UTF-16 key with a NUL", nulKey, false},
        {"UTF-16 key with a NUL after a known key",
         dictionaryWithRawKey(utf16Key({u't', u'i', u't', u'l', 0, u'x'})), false},
        {"ASCII key with a NUL", dictionaryWithRawKey(QByteArray("\x54ti\0l", 5)), false},
        {"UTF-16 key", dictionaryWithRawKey(utf16Key({u't', u'i', u't', u'l'})), true},
        {"UTF-16 key of a character beyond Latin-1",
         dictionaryWithRawKey(utf16Key({u'\u0442', 0x0100})), true},
        {"key that is a number", dictionaryWithRawKey(QByteArray("\x10\x05", 2)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyListGuard::acceptable(c.bytes), c.accepted);
        const auto note = parse(c.bytes);
        // Accepted lists may still give no record, because a key like the Cyrillic one names no
        // field. Only refusals are checked here.
        if (!c.accepted) {
            EXPECT_FALSE(note);
        }
    }
    // A key read from a UTF-16 object still finds its value.
    const auto title = parse(dictionaryWithRawKey(utf16Key({u't', u'i', u't', u'l'})));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title, QStringLiteral("xyz"));

    // The tree walk, given the parsed list without the check before parsing.
    plist_t tree = nullptr;
    // This parses directly, without acceptable(), to show that the tree walk alone does not trip
    // on the NUL key.
    plist_from_memory(nulKey.constData(), static_cast<uint32_t>(nulKey.size()), &tree);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(PropertyListGuard::treeAcceptable(tree));
    plist_free(tree);
}

// Random damage to binary lists whose keys are written as UTF-16 (keys beyond ASCII), with zero
// bytes favoured, so that keys and texts lose characters to NUL: the decoder never aborts.
TEST(NotificationPayload, DamagedUtf16KeysNeverCrash) {
    // The keys with characters beyond ASCII make the binary writer store them as UTF-16. The
    // damage can then turn their zero high bytes and other units into NUL characters.
    const QByteArray good = write(dict({{"req", dict({{"titl", text("Title")},
                                                      {"\xC3\xA9t\xC3\xA9", text("\xC3\xA0")},
                                                      {"\xC3\xBF\xC3\xBF", plist_new_uint(1)},
                                                      {"body", text("Body \xC3\xA9")}})},
                                        {"\xC3\xA5", dict({{"\xC3\xA4", text("x")}})}}),
                                  Form::binary);
    // The undamaged payload must parse before it is damaged.
    ASSERT_TRUE(parse(good));
    for (quint32 seed : {1u, 2u, 3u, 4u}) {
        QRandomGenerator random(seed);
        for (int round = 0; round < 3000; ++round) {
            QByteArray bad = good;
            const int edits = 1 + static_cast<int>(random.bounded(3));
            for (int e = 0; e < edits; ++e) {
                const auto at = static_cast<qsizetype>(random.bounded(bad.size()));
                switch (random.bounded(4)) {
                // Two of the four edits write a zero byte, the third writes a random byte, and the
                // last flips one bit of the byte in place.
                case 0:
                case 1:
                    bad[at] = '\0';
                    break;
                case 2:
                    bad[at] = static_cast<char>(random.bounded(256));
                    break;
                default:
                    bad[at] = static_cast<char>(bad[at] ^ (1 << random.bounded(8)));
                }
            }
            // As in MutatedPayloadsNeverCrash, any record returned must carry some text.
            if (const auto note = parse(bad)) {
                EXPECT_FALSE(note->title.isEmpty() && note->subtitle.isEmpty() &&
                             note->body.isEmpty());
            }
        }
    }
}
