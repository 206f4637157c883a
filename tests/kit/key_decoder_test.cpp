// The terminal's and a BBS caller's bytes as the PC keys they stand for:
// every family of sequences in both cursor modes, the ANSI-BBS forms,
// modifiers, Alt as an Esc prefix, the lone Esc decided by the pause after
// it, control bytes, line ends, UTF-8 and CP437 input.
#include "kit/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/key_names.hpp"

namespace talav {
namespace {

using std::chrono::milliseconds;

const Clock::time_point kStart{};

// The keys as the trace writes them, one after another ("a<Up><e8D>").
std::string Notation(const KeyQueue& keys) {
  std::string out;
  for (const auto& key : keys) out += KeyNotation(key);
  return out;
}

// Feeds the bytes at once, then lets the Esc wait run out.
std::string Decode(KeyDecoder& decoder, std::string_view bytes) {
  KeyQueue keys;
  decoder.Feed(bytes, kStart, keys);
  decoder.Expire(kStart + std::chrono::seconds(1), keys);
  return Notation(keys);
}

std::string Decode(std::string_view bytes) {
  KeyDecoder decoder;
  return Decode(decoder, bytes);
}

struct Case {
  std::string_view bytes;
  const char* keys;
};

void PrintTo(const Case& c, std::ostream* out) { *out << TextNotation(c.bytes); }

class KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, BytesBecomeTheirKeys) {
  const Case c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Cursor, KeyDecoderTable,
                         testing::Values(
                             // Normal and application cursor mode.
                             Case{"\x1b[A", "<Up>"}, Case{"\x1bOA", "<Up>"}, Case{"\x1b[B", "<Down>"},
                             Case{"\x1bOB", "<Down>"}, Case{"\x1b[C", "<Right>"}, Case{"\x1bOC", "<Right>"},
                             Case{"\x1b[D", "<Left>"}, Case{"\x1bOD", "<Left>"},
                             // Home and End as xterm, vt220, rxvt and the Linux console send them.
                             Case{"\x1b[H", "<Home>"}, Case{"\x1bOH", "<Home>"}, Case{"\x1b[1~", "<Home>"},
                             Case{"\x1b[7~", "<Home>"}, Case{"\x1b[F", "<End>"}, Case{"\x1bOF", "<End>"},
                             Case{"\x1b[4~", "<End>"}, Case{"\x1b[8~", "<End>"}, Case{"\x1b[2~", "<Ins>"},
                             Case{"\x1b[3~", "<Del>"}, Case{"\x1b[5~", "<PgUp>"}, Case{"\x1b[6~", "<PgDn>"}));

// As SyncTERM and NetRunner send them.
INSTANTIATE_TEST_SUITE_P(Bbs, KeyDecoderTable,
                         testing::Values(Case{"\x1b[K", "<End>"}, Case{"\x1b[V", "<PgUp>"}, Case{"\x1b[U", "<PgDn>"},
                                         Case{"\x1b[@", "<Ins>"}, Case{"\x1b[H", "<Home>"},
                                         Case{"\x1b[A\x1b[K\x1b[V\x1b[Ux", "<Up><End><PgUp><PgDn>x"}));

INSTANTIATE_TEST_SUITE_P(FunctionKeys, KeyDecoderTable,
                         testing::Values(Case{"\x1bOP", "<F1>"}, Case{"\x1bOQ", "<F2>"}, Case{"\x1bOR", "<F3>"},
                                         Case{"\x1bOS", "<F4>"}, Case{"\x1b[11~", "<F1>"}, Case{"\x1b[12~", "<F2>"},
                                         Case{"\x1b[13~", "<F3>"}, Case{"\x1b[14~", "<F4>"}, Case{"\x1b[15~", "<F5>"},
                                         Case{"\x1b[17~", "<F6>"}, Case{"\x1b[18~", "<F7>"}, Case{"\x1b[19~", "<F8>"},
                                         Case{"\x1b[20~", "<F9>"}, Case{"\x1b[21~", "<F10>"}, Case{"\x1b[23~", "<F11>"},
                                         Case{"\x1b[24~", "<F12>"}, Case{"\x1b[[A", "<F1>"}, Case{"\x1b[[E", "<F5>"}));

INSTANTIATE_TEST_SUITE_P(Modified, KeyDecoderTable,
                         testing::Values(Case{"\x1b[1;5A", "<e8D>"},    // Ctrl+Up
                                         Case{"\x1b[1;3B", "<eA0>"},    // Alt+Down
                                         Case{"\x1b[1;2C", "<Right>"},  // Shift+Right is Right, as on the PC
                                         Case{"\x1b[1;5D", "<e73>"},    // Ctrl+Left
                                         Case{"\x1b[3;5~", "<e93>"},    // Ctrl+Del
                                         Case{"\x1b[5;3~", "<e99>"},    // Alt+PgUp
                                         Case{"\x1b[1;2P", "<e54>"},    // Shift+F1
                                         Case{"\x1bO5P", "<e5E>"},      // Ctrl+F1, the older form
                                         Case{"\x1b[15;5~", "<e62>"},   // Ctrl+F5
                                         Case{"\x1b[24;3~", "<e8C>"},   // Alt+F12
                                         Case{"\x1b[Z", "<e0F>"}));     // Shift+Tab

INSTANTIATE_TEST_SUITE_P(ControlBytes, KeyDecoderTable,
                         testing::Values(Case{"\r", "<Enter>"}, Case{"\n", "<Enter>"},
                                         Case{"\x1bOM", "<Enter>"},  // keypad Enter
                                         Case{"\x08", "<BS>"}, Case{"\x7f", "<BS>"}, Case{"\t", "<Tab>"},
                                         Case{"\x03", "<x03>"},  // Ctrl+C is a key, not an interrupt
                                         Case{"\x01", "<x01>"}, Case{"\x1a", "<x1A>"},
                                         Case{std::string_view("\0", 1), "<e03>"},
                                         Case{"\x1bOp\x1bOy\x1bOk", "09+"}));  // the keypad in application mode

// Whatever a caller's terminal sends for Enter is one Enter.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, KeyDecoderTable,
    testing::Values(Case{"a\r\nb", "a<Enter>b"}, Case{std::string_view("a\r\0b", 4), "a<Enter>b"},
                    Case{"a\rb", "a<Enter>b"}, Case{"a\nb", "a<Enter>b"}, Case{"\r\r", "<Enter><Enter>"},
                    Case{"\n\n", "<Enter><Enter>"}, Case{"\r\n\r\n", "<Enter><Enter>"}, Case{"\n\r", "<Enter><Enter>"},
                    Case{std::string_view("\r\n\0", 3), "<Enter><e03>"},  // the NUL after a whole CR LF is Ctrl+Space
                    Case{"\x1b[A\r\n", "<Up><Enter>"}, Case{"\x1b[\r\n", "<Enter>"}));

INSTANTIATE_TEST_SUITE_P(AltAndEsc, KeyDecoderTable,
                         testing::Values(Case{"\x1b", "<Esc>"},  // alone, once the pause has passed
                                         Case{"\x1b"
                                              "a",
                                              "<e1E>"},  // Alt+A, either case
                                         Case{"\x1bX", "<e2D>"},
                                         Case{"\x1b"
                                              "1",
                                              "<e78>"},
                                         Case{"\x1b"
                                              "0",
                                              "<e81>"},
                                         Case{"\x1bO", "<e18>"},  // Alt+Shift+O, not a sequence cut short
                                         Case{"\x1b\x1b", "<Esc><Esc>"},
                                         Case{"\x1b-", ""},  // Alt with punctuation gives nothing
                                         Case{"\x1b\xc3\xa9"
                                              "x",
                                              "x"}));  // nor with a letter CP437 has

INSTANTIATE_TEST_SUITE_P(Characters, KeyDecoderTable,
                         testing::Values(Case{"\xc3\x85", "<x8F>"},               // Å
                                         Case{"\xc3\xa9\xc3\x9f", "<x82><xE1>"},  // é ß
                                         Case{"\xe2\x96\xa0", "<xFE>"},           // ■
                                         Case{"\xe2\x98\xba", "<x01>"},           // ☺ is the byte that shows it
                                         Case{"a\xe2\x82\xac"
                                              "b",
                                              "ab"},                    // € is not in CP437: dropped
                                         Case{"\xf0\x9f\x98\x80", ""},  // nor is an emoji
                                         Case{"\xff\x80"
                                              "z",
                                              "<xFF><x80>z"},  // bytes that start no character: CP437 letters
                                         Case{"\xc3"
                                              "a",
                                              "<xC3>a"},  // a character cut short: the CP437 letter
                                         Case{"\xc3", "<xC3>"}));

INSTANTIATE_TEST_SUITE_P(Streams, KeyDecoderTable,
                         testing::Values(Case{"ab\x1b[Acd", "ab<Up>cd"},
                                         Case{"\x1b[99~x", "x"},  // an unknown sequence is dropped whole
                                         Case{"\x1b[1;5A\x1b[B\x1bOB", "<e8D><Down><Down>"},
                                         Case{"\x1b[\r", "<Enter>"}));  // a sequence broken off by Enter

TEST(KeyDecoder, ALoneEscWaitsForThePauseAfterIt) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\x1b", kStart, keys);
  decoder.Expire(kStart + milliseconds(24), keys);
  EXPECT_TRUE(keys.empty());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), kStart + kTerminalEscapeWait);
  decoder.Expire(kStart + kTerminalEscapeWait, keys);
  EXPECT_EQ(Notation(keys), "<Esc>");
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, EscThenALetterAfterThePauseAreTwoKeys) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\x1b", kStart, keys);
  decoder.Feed("a", kStart + milliseconds(30), keys);
  EXPECT_EQ(Notation(keys), "<Esc>a");
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsInTimeIsOneKey) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\x1b[", kStart, keys);
  decoder.Feed("1;5", kStart + milliseconds(5), keys);
  decoder.Feed("A", kStart + milliseconds(10), keys);
  EXPECT_EQ(Notation(keys), "<e8D>");
}

TEST(KeyDecoder, ACharacterSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\xc3", kStart, keys);
  decoder.Feed("\x85", kStart + milliseconds(1), keys);
  EXPECT_EQ(Notation(keys), "<x8F>");
}

TEST(KeyDecoder, ASequenceCutOffByThePauseIsDropped) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\x1b[1;", kStart, keys);
  decoder.Feed("A", kStart + milliseconds(40), keys);
  EXPECT_EQ(Notation(keys), "A");
}

TEST(KeyDecoder, ALineEndSplitAcrossReadsIsOneEnter) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\r", kStart, keys);
  decoder.Feed(std::string_view("\0", 1), kStart + milliseconds(1), keys);
  decoder.Feed("\r", kStart + milliseconds(2), keys);
  decoder.Feed("\n", kStart + milliseconds(3), keys);
  EXPECT_EQ(Notation(keys), "<Enter><Enter>");
}

TEST(KeyDecoder, AnLfLongAfterACrIsAnEnterOfItsOwn) {
  KeyDecoder decoder;
  KeyQueue keys;
  decoder.Feed("\r", kStart, keys);
  decoder.Feed("\n", kStart + std::chrono::seconds(2), keys);
  EXPECT_EQ(Notation(keys), "<Enter><Enter>");
}

// A caller's sequence may come in packets a good fraction of a second apart.
TEST(KeyDecoder, TheNetworkWaitKeepsASequenceSplitAcrossPacketsWhole) {
  KeyDecoder decoder(kNetworkEscapeWait);
  KeyQueue keys;
  decoder.Feed("\x1b", kStart, keys);
  decoder.Expire(kStart + milliseconds(200), keys);
  decoder.Feed("[", kStart + milliseconds(200), keys);
  decoder.Expire(kStart + milliseconds(400), keys);
  decoder.Feed("V", kStart + milliseconds(400), keys);
  EXPECT_EQ(Notation(keys), "<PgUp>");
  decoder.Feed("\x1b", kStart + std::chrono::seconds(1), keys);
  decoder.Expire(kStart + std::chrono::seconds(1) + milliseconds(249), keys);
  EXPECT_EQ(Notation(keys), "<PgUp>");
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), kStart + std::chrono::seconds(1) + kNetworkEscapeWait);
  decoder.Expire(*decoder.Deadline(), keys);
  EXPECT_EQ(Notation(keys), "<PgUp><Esc>");
}

// A BBS terminal sends the CP437 byte of a character itself.
TEST(KeyDecoder, Cp437InputIsTakenByteForByte) {
  KeyDecoder decoder(kNetworkEscapeWait);
  EXPECT_EQ(Decode(decoder, "\x8f\x82\xfe\xff"), "<x8F><x82><xFE><xFF>");
  EXPECT_EQ(Decode(decoder, "\x1b\x8fz"), "z");      // Alt with it gives nothing
  EXPECT_EQ(Decode(decoder, "\x1b[\x82"), "<x82>");  // a sequence broken off by it
  EXPECT_EQ(Decode(decoder, "A\x08\x7f\r\n"), "A<BS><BS><Enter>");
}

// Whatever the caller was shown, a letter is one key: a UTF-8 terminal
// behind a board that turned the door's CP437 into UTF-8 sends Å as C3 85,
// a CP437 terminal behind one that turned UTF-8 into CP437 sends 8F. Fed
// a byte at a time, and whole, both give the same answer.
TEST(KeyDecoder, ALetterIsOneKeyInEitherEncodingByteByByte) {
  struct Letters {
    const char* what;
    std::string bytes;
    std::string keys;
  };
  const std::string akeLof = "<x8F>KE L<x99>F";
  for (const Letters& c : {
           Letters{"UTF-8 letters",
                   "\xc3\x85KE L\xc3\x96"
                   "F",
                   akeLof},
           Letters{"CP437 letters",
                   "\x8fKE L\x99"
                   "F",
                   akeLof},
           Letters{"both in one answer", "\xc3\x85\x8e\xc3\xa9\x82", "<x8F><x8E><x82><x82>"},
           Letters{"three-byte UTF-8", "\xe2\x96\x88\xe2\x94\x80", "<xDB><xC4>"},  // █ ─
           Letters{"a CP437 lead-shaped letter, then ASCII",
                   "\xc9"
                   "a\xe1 ",
                   "<xC9>a<xE1> "},
           Letters{"two CP437 letters that no UTF-8 sequence is", "\xe0\x80\xc0\x85", "<xE0><x80><xC0><x85>"},
           Letters{"a surrogate's shape is CP437", "\xed\xa0\x80", "<xED><xA0><x80>"},
           Letters{"UTF-8 that CP437 lacks gives no key", "\xe2\x82\xacX", "X"},  // €
       }) {
    KeyDecoder whole(kNetworkEscapeWait);
    EXPECT_EQ(Decode(whole, c.bytes), c.keys) << c.what;
    KeyDecoder byteByByte(kNetworkEscapeWait);
    KeyQueue keys;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      byteByByte.Feed(std::string_view(c.bytes).substr(i, 1), kStart + milliseconds(10 * i), keys);
    }
    byteByByte.Expire(kStart + std::chrono::seconds(5), keys);
    EXPECT_EQ(Notation(keys), c.keys) << c.what << ", a byte at a time";
  }
}

// A CP437 letter shaped like the start of a UTF-8 character waits for
// the rest no longer than an escape sequence does, and is then the letter.
TEST(KeyDecoder, ALoneLeadByteIsItsCp437LetterAfterTheWait) {
  KeyDecoder decoder(kNetworkEscapeWait);
  KeyQueue keys;
  decoder.Feed("\xe3", kStart, keys);  // π
  EXPECT_TRUE(keys.empty());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), kStart + kNetworkEscapeWait);
  decoder.Expire(kStart + kNetworkEscapeWait - milliseconds(1), keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(kStart + kNetworkEscapeWait, keys);
  EXPECT_EQ(Notation(keys), "<xE3>");
  EXPECT_FALSE(decoder.Deadline().has_value());
}

// The answer to the door's size probe is not a key; a modified F3, which
// looks like a report of row 1, still is.
TEST(KeyDecoder, CursorReportsAreTakenOutOfTheKeysWhenAsked) {
  KeyDecoder decoder(kNetworkEscapeWait);
  EXPECT_EQ(Decode(decoder, "\x1b[30;80Rx"), "x");  // not asked for: an unknown sequence
  EXPECT_FALSE(decoder.TakeCursorReport().has_value());
  decoder.TakeCursorReports();
  KeyQueue keys;
  const std::string_view reply = "a\x1b[30;80Rb\x1b[1;5R";
  for (std::size_t i = 0; i < reply.size(); ++i) decoder.Feed(reply.substr(i, 1), kStart, keys);
  EXPECT_EQ(Notation(keys),
            "a"
            "b<e60>");
  const auto report = decoder.TakeCursorReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->row, 30);
  EXPECT_EQ(report->column, 80);
  EXPECT_FALSE(decoder.TakeCursorReport().has_value());
  EXPECT_EQ(Decode(decoder, "\x1b[99999;80Rz"), "z");  // too large to be a screen: dropped
  EXPECT_FALSE(decoder.TakeCursorReport().has_value());
}

// The door's probe asks twice in one round trip; both answers come in one
// read and are taken in the order they came.
TEST(KeyDecoder, CursorReportsInOneReadAreTakenInOrder) {
  KeyDecoder decoder(kNetworkEscapeWait);
  decoder.TakeCursorReports();
  KeyQueue keys;
  decoder.Feed("\x1b[2;3R\x1b[30;80R", kStart, keys);
  EXPECT_TRUE(keys.empty());
  const auto first = decoder.TakeCursorReport();
  const auto second = decoder.TakeCursorReport();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->column, 3);
  EXPECT_EQ(second->row, 30);
  EXPECT_FALSE(decoder.TakeCursorReport().has_value());
}

TEST(KeyDecoder, AltWithAStrayByteDoesNotSwallowALaterCharacter) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b\x8f"), "");
  EXPECT_EQ(Decode(decoder, "\xc3\xa9"), "<x82>");  // é, typed later
}

TEST(KeyDecoder, PastedTextArrivesWholeAndInOrder) {
  const std::string text = "THE QUICK BROWN FOX 1234";
  EXPECT_EQ(Decode(text), text);
}

TEST(KeyDecoder, ASequenceThatALongerOneBeginsWithIsStillItsKey) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[A5~", pc::Key::kF5);
  EXPECT_EQ(Decode(decoder, "\x1b[A5~"), "<F5>");
  EXPECT_EQ(Decode(decoder, "\x1b[Ax"), "<Up>x");
  EXPECT_EQ(Decode(decoder, "\x1b[A5x"), "<Up>5x");
  EXPECT_EQ(Decode(decoder, "\x1b[A\r"), "<Up><Enter>");
  EXPECT_EQ(Decode(decoder, "\x1b[A"), "<Up>");  // once the pause has passed
  EXPECT_EQ(Decode(decoder, "\x1b[A5"), "<Up>5");
}

// Every sequence of the common table, and of the terminal's own added
// among them, is found: whole, byte by byte, and with a key after it.
TEST(KeyDecoder, EverySequenceOfTheTableIsFound) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[25~", pc::Key::kF1);
  decoder.AddSequence("\x1b[A5~", pc::Key::kF5);
  std::vector<KeyDecoder::Entry> table = CommonSequences();
  table.push_back({"\x1b[25~", pc::ExtendedKey(pc::Key::kF1), pc::Key::kF1});
  table.push_back({"\x1b[A5~", pc::ExtendedKey(pc::Key::kF5), pc::Key::kF5});
  for (const auto& entry : table) {
    SCOPED_TRACE(TextNotation(entry.bytes));
    const std::string key = KeyNotation(entry.key);
    EXPECT_EQ(Decode(decoder, entry.bytes), key);
    KeyQueue keys;
    for (char c : entry.bytes) decoder.Feed(std::string_view(&c, 1), kStart, keys);
    decoder.Feed("x", kStart, keys);
    EXPECT_EQ(Notation(keys), key + "x");
  }
}

TEST(KeyDecoder, SequencesOfTheTerminalsOwnDescriptionAreKnown) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b[25~"), "");
  decoder.AddSequence("\x1b[25~", pc::Key::kF1);
  decoder.AddSequence("\x1bOA", pc::Key::kF2);  // the common table keeps its own
  EXPECT_EQ(Decode(decoder, "\x1b[25~\x1bOA\x1b[2~"), "<F1><Up><Ins>");
}

}  // namespace
}  // namespace talav
