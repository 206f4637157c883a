// The terminal's key sequences and the rules that turn its bytes into PC
// key texts: escape sequences by table, Alt as an Esc prefix, control
// bytes as the PC's codes, UTF-8 characters as their code page 437 bytes,
// other bytes above 127 as the CP437 letters they are, and every line end
// as one Enter.
#include "kit/key_decoder.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "console/cp437.hpp"

namespace talav {
namespace {

using pc::Key;

constexpr char kEsc = '\x1B';
// Longer than any sequence a key sends; anything longer is noise.
constexpr std::size_t kLongestSequence = 32;

// The table in byte order, so that an entry, and the entries a sequence
// begins, are found by halving, not by reading the table through for each
// byte that comes (a paced door decodes a cursor report every few frames).
bool BytesBefore(const KeyDecoder::Entry& entry, std::string_view bytes) { return entry.bytes < bytes; }
void SortByBytes(std::vector<KeyDecoder::Entry>& table) {
  std::stable_sort(table.begin(), table.end(),
                   [](const KeyDecoder::Entry& a, const KeyDecoder::Entry& b) { return a.bytes < b.bytes; });
}

KeyDecoder::Entry Named(std::string bytes, Key key) { return {std::move(bytes), pc::ExtendedKey(key), key}; }
KeyDecoder::Entry Plain(std::string bytes, KeyText key) { return {std::move(bytes), std::move(key), std::nullopt}; }

std::vector<KeyDecoder::Entry> BuildCommonSequences() {
  std::vector<KeyDecoder::Entry> t;
  // Cursor keys: normal mode (CSI) and application mode (SS3).
  const std::pair<char, Key> cursor[] = {{'A', Key::kUp},   {'B', Key::kDown}, {'C', Key::kRight},
                                         {'D', Key::kLeft}, {'H', Key::kHome}, {'F', Key::kEnd}};
  for (const auto& [final, key] : cursor) {
    t.push_back(Named(std::string("\x1B[") + final, key));
    t.push_back(Named(std::string("\x1BO") + final, key));
  }
  // The editing block as vt220 numbers it; rxvt sends 7 and 8 for Home and End.
  const std::pair<const char*, Key> block[] = {{"1", Key::kHome}, {"2", Key::kInsert}, {"3", Key::kDelete},
                                               {"4", Key::kEnd},  {"5", Key::kPageUp}, {"6", Key::kPageDown},
                                               {"7", Key::kHome}, {"8", Key::kEnd}};
  for (const auto& [number, key] : block) t.push_back(Named(std::string("\x1B[") + number + "~", key));
  // F1-F4 as xterm sends them (SS3, and CSI when modified), F1-F12 as vt220
  // numbers them, and F1-F5 of the Linux console.
  const char pf[] = {'P', 'Q', 'R', 'S'};
  for (int n = 0; n < 4; ++n) {
    const Key key = static_cast<Key>(static_cast<int>(Key::kF1) + n);
    t.push_back(Named(std::string("\x1BO") + pf[n], key));
    t.push_back(Named(std::string("\x1B[") + pf[n], key));
  }
  const char* const vt220[] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"};
  for (int n = 0; n < 12; ++n) {
    t.push_back(Named(std::string("\x1B[") + vt220[n] + "~", static_cast<Key>(static_cast<int>(Key::kF1) + n)));
  }
  for (int n = 0; n < 5; ++n) {
    t.push_back(
        Named(std::string("\x1B[[") + static_cast<char>('A' + n), static_cast<Key>(static_cast<int>(Key::kF1) + n)));
  }
  // The ANSI-BBS forms of SyncTERM and NetRunner: End, Page Up, Page Down
  // and Insert as single letters after CSI (Home is CSI H, as above).
  t.push_back(Named("\x1B[K", Key::kEnd));
  t.push_back(Named("\x1B[V", Key::kPageUp));
  t.push_back(Named("\x1B[U", Key::kPageDown));
  t.push_back(Named("\x1B[@", Key::kInsert));
  // Shift+Tab, and the numeric keypad in application mode.
  t.push_back(Plain("\x1B[Z", pc::Extended(15)));
  t.push_back(Plain("\x1BOM", KeyText(1, pc::kEnter)));
  const std::string_view keypad = "*+,-./0123456789";  // SS3 j ... y
  for (std::size_t n = 0; n < keypad.size(); ++n) {
    t.push_back(Plain(std::string("\x1BO") + static_cast<char>('j' + n), KeyText(1, keypad[n])));
  }
  t.push_back(Plain("\x1BOX", "="));
  SortByBytes(t);
  return t;
}

bool IsParameterByte(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsAsciiLetterOrDigit(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// The modifier parameter of xterm's modified keys (CSI 1;m X, CSI n;m ~,
// SS3 m X) is 1 plus the sum of Shift 1, Alt 2, Ctrl 4 and Meta 8.
std::optional<pc::Modifier> ModifierOf(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value < 2) return std::nullopt;
  const int bits = value - 1;
  if ((bits & (2 | 8)) != 0) return pc::Modifier::kAlt;
  if ((bits & 4) != 0) return pc::Modifier::kCtrl;
  if ((bits & 1) != 0) return pc::Modifier::kShift;
  return std::nullopt;
}

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8Lead(unsigned char byte) { return byte >= 0xC2 && byte <= 0xF4; }
std::size_t Utf8Length(unsigned char lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }
bool ContinuesUtf8(std::string_view begun, unsigned char byte) {
  if ((byte & 0xC0) != 0x80) return false;
  if (begun.size() != 1) return true;
  switch (static_cast<unsigned char>(begun[0])) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte <= 0x9F;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte <= 0x8F;
    default: return true;
  }
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number that a few digits (AllDigits, not too many for an int) write.
int ValueOf(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Splits a modified sequence into its unmodified form and the modifier.
struct Unmodified {
  std::string bytes;
  std::optional<pc::Modifier> modifier;
};
std::optional<Unmodified> StripModifier(std::string_view sequence) {
  const char intro = sequence[1];
  const char final = sequence.back();
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  const std::string head = std::string(1, kEsc) + intro;
  if (const auto semicolon = body.find(';'); semicolon != std::string_view::npos) {
    const std::string_view first = body.substr(0, semicolon);
    const std::string_view rest = body.substr(semicolon + 1);
    if (!AllDigits(rest)) return std::nullopt;
    const bool keepNumber = final == '~';
    if (!keepNumber && !first.empty() && first != "1") return std::nullopt;
    return Unmodified{head + (keepNumber ? std::string(first) : std::string()) + final, ModifierOf(rest)};
  }
  if (intro == 'O' && AllDigits(body)) return Unmodified{head + final, ModifierOf(body)};
  return std::nullopt;
}

}  // namespace

const std::vector<KeyDecoder::Entry>& CommonSequences() {
  static const std::vector<KeyDecoder::Entry> table = BuildCommonSequences();
  return table;
}

KeyDecoder::KeyDecoder(std::chrono::milliseconds escapeWait) : escapeWait_(escapeWait), table_(CommonSequences()) {}

void KeyDecoder::AddSequence(std::string_view bytes, pc::Key key) {
  if (bytes.size() < 2 || bytes[0] != kEsc || Find(bytes) != nullptr) return;
  table_.insert(std::lower_bound(table_.begin(), table_.end(), bytes, BytesBefore), Named(std::string(bytes), key));
  FollowAgain();
}

const KeyDecoder::Entry* KeyDecoder::Find(std::string_view bytes) const {
  const auto entry = std::lower_bound(table_.begin(), table_.end(), bytes, BytesBefore);
  return entry != table_.end() && entry->bytes == bytes ? &*entry : nullptr;
}

// The entries that begin with `bytes` follow one another in byte order,
// from the first that is not before them (`bytes` itself, if it is one).
// Adds a byte to the sequence being received and follows it through the
// table. The entries that begin with the bytes so far follow one another,
// and those that go on with the next byte are a run of them, found by
// halving on that one byte; once no entry begins with the bytes so far,
// none begins with more of them, so a sequence no key sends (a cursor
// report, a modified key) costs no search past its first few bytes.
void KeyDecoder::Extend(char byte) {
  escape_.push_back(byte);
  if (followed_ + 1 != escape_.size()) return;  // off the table before this byte
  const std::size_t at = followed_;
  // The byte at `at`, as the table's order compares it; an entry that ends
  // before it comes first.
  const auto byteAt = [at](const Entry& entry) {
    return entry.bytes.size() > at ? static_cast<int>(static_cast<unsigned char>(entry.bytes[at])) : -1;
  };
  const int wanted = static_cast<unsigned char>(byte);
  auto first = table_.begin() + static_cast<std::ptrdiff_t>(at == 0 ? 0 : from_);
  auto last = at == 0 ? table_.end() : table_.begin() + static_cast<std::ptrdiff_t>(to_);
  first = std::partition_point(first, last, [&](const Entry& entry) { return byteAt(entry) < wanted; });
  last = std::partition_point(first, last, [&](const Entry& entry) { return byteAt(entry) == wanted; });
  if (first == last) return;
  followed_ = escape_.size();
  from_ = static_cast<std::size_t>(first - table_.begin());
  to_ = static_cast<std::size_t>(last - table_.begin());
  // The entry that is all of the bytes, if one is, comes first; a longer one last.
  if (first->bytes.size() == followed_) {
    known_ = followed_;
    knownAt_ = from_;
  }
  goesOn_ = std::prev(last)->bytes.size() > followed_;
}

void KeyDecoder::ClearEscape() {
  escape_.clear();
  followed_ = 0;
  known_ = 0;
  goesOn_ = false;
}

// The table changed under a sequence being received: it is followed anew.
void KeyDecoder::FollowAgain() {
  const std::string sequence = std::exchange(escape_, std::string());
  ClearEscape();
  for (char c : sequence) Extend(c);
}

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point arrival, KeyQueue& keys) {
  if (bytes.empty()) return;
  // What waited longer than an escape sequence's bytes ever do is settled
  // before the new bytes are read.
  Expire(arrival, keys);
  // An LF or NUL that comes long after a CR is a key of its own.
  if (arrival - lastByte_ >= escapeWait_) afterCr_ = false;
  for (char c : bytes) FeedByte(static_cast<unsigned char>(c), keys);
  lastByte_ = arrival;
}

void KeyDecoder::Expire(Clock::time_point now, KeyQueue& keys) {
  if (escape_.empty() && utf8_.empty()) return;
  if (now - lastByte_ < escapeWait_) return;
  if (escape_ == "\x1B") {
    keys.push_back(KeyText(1, pc::kEsc));
  } else if (escape_ == "\x1BO") {
    AltWith('O', keys);  // Alt+Shift+O, not the start of a sequence
  } else if (!escape_.empty()) {
    SplitAtKnownPrefix(keys);
  }
  ClearEscape();
  FlushAsCp437(keys);
}

std::optional<Clock::time_point> KeyDecoder::Deadline() const {
  if (escape_.empty() && utf8_.empty()) return std::nullopt;
  return lastByte_ + escapeWait_;
}

void KeyDecoder::FeedByte(unsigned char byte, KeyQueue& keys) {
  // CR LF and CR NUL (a telnet client's Enter) are one Enter, as the CR
  // alone is.
  const bool restOfEnter = afterCr_ && (byte == 0x0A || byte == 0x00);
  afterCr_ = false;
  if (restOfEnter) return;
  if (!escape_.empty()) {
    FeedEscape(byte, keys);
  } else if (!utf8_.empty() || byte >= 0x80) {
    FeedHigh(byte, keys);
  } else if (byte == static_cast<unsigned char>(kEsc)) {
    Extend(kEsc);
  } else {
    FeedPlain(byte, keys);
  }
}

// Control bytes as the PC keyboard gives them; printable ASCII as itself.
void KeyDecoder::FeedPlain(unsigned char byte, KeyQueue& keys) {
  switch (byte) {
    case 0x00:  // Ctrl+Space or Ctrl+@, the PC's Ctrl+2
      keys.push_back(pc::Extended(3));
      return;
    case 0x08:
    case 0x7F: keys.push_back(KeyText(1, pc::kBackspace)); return;
    case 0x0D:
      afterCr_ = true;
      keys.push_back(KeyText(1, pc::kEnter));
      return;
    case 0x0A: keys.push_back(KeyText(1, pc::kEnter)); return;
    default: keys.push_back(KeyText(1, static_cast<char>(byte)));
  }
}

// Bytes above 127 are read by their shape, whatever the caller was shown:
// a well-formed UTF-8 sequence is the one character it encodes (a UTF-8
// terminal behind a board that turned the door's CP437 into UTF-8 on the
// way out, and passes the keys through as they come), and any other byte
// is the CP437 letter itself (a BBS terminal, whatever encoding the door
// draws in). A CP437 caller's text reads as UTF-8 only where a box-drawing
// or Greek letter is followed by accented ones in just the way a UTF-8
// sequence is, which nobody types. A lead byte waits for the rest of its
// character no longer than an escape sequence would.
void KeyDecoder::FeedHigh(unsigned char byte, KeyQueue& keys) {
  if (utf8_.empty()) {
    if (!IsUtf8Lead(byte)) {
      // Not the start of a character: a CP437 letter, unless an Alt came with it.
      if (!std::exchange(dropCharacter_, false)) keys.push_back(KeyText(1, static_cast<char>(byte)));
      return;
    }
    utf8_.push_back(static_cast<char>(byte));
    return;
  }
  if (!ContinuesUtf8(utf8_, byte)) {
    // Not UTF-8 after all: the bytes so far are CP437 letters, and this one is read afresh.
    FlushAsCp437(keys);
    FeedByte(byte, keys);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < Utf8Length(static_cast<unsigned char>(utf8_[0]))) return;
  const auto decoded = cp437::DecodeUtf8(utf8_);
  const bool drop = std::exchange(dropCharacter_, false);
  utf8_.clear();
  if (!decoded || drop) return;
  // A character that code page 437 lacks has no key on the PC.
  if (const auto cp = cp437::FromUnicode(decoded->codePoint)) keys.push_back(KeyText(1, static_cast<char>(*cp)));
}

// The bytes of a character begun and not finished, as the CP437 letters
// they are; the first goes with an Alt that came before it.
void KeyDecoder::FlushAsCp437(KeyQueue& keys) {
  const std::string bytes = std::exchange(utf8_, std::string());
  const bool drop = std::exchange(dropCharacter_, false);
  for (std::size_t i = drop ? 1 : 0; i < bytes.size(); ++i) keys.push_back(KeyText(1, bytes[i]));
}

void KeyDecoder::FeedEscape(unsigned char byte, KeyQueue& keys) {
  if (escape_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      Extend(static_cast<char>(byte));
    } else if (byte == static_cast<unsigned char>(kEsc)) {
      keys.push_back(KeyText(1, pc::kEsc));  // the first Esc stood alone
    } else {
      ClearEscape();
      AltWith(byte, keys);
    }
    return;
  }
  if (byte < 0x20 || byte > 0x7E) {
    // No key's sequence holds this byte: what came so far is dropped,
    // unless it began with a whole one.
    SplitAtKnownPrefix(keys);
    ClearEscape();
    FeedByte(byte, keys);
    return;
  }
  Extend(static_cast<char>(byte));
  if (followed_ == escape_.size()) {
    // A longer key's sequence may still come; if none can, this is a whole one.
    if (goesOn_) return;
    keys.push_back(table_[knownAt_].key);
    ClearEscape();
    return;
  }
  if (SplitAtKnownPrefix(keys)) return;
  if (IsParameterByte(byte) && escape_.size() < kLongestSequence) return;
  if (IsFinalByte(byte)) FinishSequence(keys);
  ClearEscape();
}

// A whole sequence of the table that a longer one begins with, followed by
// bytes that do not go on to the longer one: its key, then the rest read
// afresh. Returns whether there was one.
// The longest such sequence is the one the table last found whole.
bool KeyDecoder::SplitAtKnownPrefix(KeyQueue& keys) {
  if (known_ < 2) return false;
  const KeyText key = table_[knownAt_].key;
  const std::string rest = escape_.substr(known_);
  ClearEscape();
  keys.push_back(key);
  for (char c : rest) FeedByte(static_cast<unsigned char>(c), keys);
  return true;
}

// A complete sequence that is not in the table as it stands: a modified
// key is looked up by its unmodified form; anything else is dropped.
void KeyDecoder::FinishSequence(KeyQueue& keys) {
  if (takeReports_ && TakeAsReport()) return;
  const auto plain = StripModifier(escape_);
  if (!plain) return;
  const Entry* entry = Find(plain->bytes);
  if (entry == nullptr) return;
  if (entry->named && plain->modifier) {
    keys.push_back(pc::ModifiedKey(*entry->named, *plain->modifier));
  } else {
    keys.push_back(entry->key);
  }
}

bool KeyDecoder::TakeAsReport() {
  if (escape_[1] != '[' || escape_.back() != 'R') return false;
  const std::string_view body = std::string_view(escape_).substr(2, escape_.size() - 3);
  const auto semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return false;
  const std::string_view rowDigits = body.substr(0, semicolon);
  const std::string_view columnDigits = body.substr(semicolon + 1);
  if (!AllDigits(rowDigits) || !AllDigits(columnDigits) || rowDigits.size() > 4 || columnDigits.size() > 4) {
    return false;
  }
  const int row = ValueOf(rowDigits);
  const int column = ValueOf(columnDigits);
  if (row < 2 || column < 1) return false;
  if (reports_.size() >= kMostCursorReports) reports_.pop_front();
  reports_.push_back(CursorReport{row, column});
  return true;
}

std::optional<KeyDecoder::CursorReport> KeyDecoder::TakeCursorReport() {
  if (reports_.empty()) return std::nullopt;
  const CursorReport report = reports_.front();
  reports_.pop_front();
  return report;
}

// Terminals send Alt with a key as Esc followed by the key. The PC has Alt
// codes for letters and digits; Alt with anything else gives no key.
void KeyDecoder::AltWith(unsigned char byte, KeyQueue& keys) {
  if (IsAsciiLetterOrDigit(byte)) {
    if (const auto alt = pc::AltKey(static_cast<char>(byte))) keys.push_back(*alt);
  } else if (byte >= 0x80) {
    dropCharacter_ = true;
    FeedHigh(byte, keys);
  }
}

}  // namespace talav
