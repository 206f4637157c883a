// The window's keyboard: SDL key codes onto the PC's key texts.
#include "frontends/window/sdl_keys.hpp"

#include <string_view>

#include "console/cp437.hpp"
#include "console/pc_keys.hpp"

namespace talav::window {
namespace {

using pc::Key;

std::optional<Key> CursorBlockKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP: return Key::kUp;
    case SDLK_DOWN: return Key::kDown;
    case SDLK_LEFT: return Key::kLeft;
    case SDLK_RIGHT: return Key::kRight;
    case SDLK_HOME: return Key::kHome;
    case SDLK_END: return Key::kEnd;
    case SDLK_PAGEUP: return Key::kPageUp;
    case SDLK_PAGEDOWN: return Key::kPageDown;
    case SDLK_INSERT: return Key::kInsert;
    case SDLK_DELETE: return Key::kDelete;
    default: return std::nullopt;
  }
}

// With Num Lock off the pad's keys are the cursor keys printed on them.
std::optional<Key> NumericPadKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_KP_8: return Key::kUp;
    case SDLK_KP_2: return Key::kDown;
    case SDLK_KP_4: return Key::kLeft;
    case SDLK_KP_6: return Key::kRight;
    case SDLK_KP_7: return Key::kHome;
    case SDLK_KP_1: return Key::kEnd;
    case SDLK_KP_9: return Key::kPageUp;
    case SDLK_KP_3: return Key::kPageDown;
    case SDLK_KP_0: return Key::kInsert;
    case SDLK_KP_PERIOD: return Key::kDelete;
    default: return std::nullopt;
  }
}

std::optional<KeyText> ControlCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KeyText(1, static_cast<char>(pc::kEnter));
    case SDLK_ESCAPE: return KeyText(1, static_cast<char>(pc::kEsc));
    case SDLK_BACKSPACE: return KeyText(1, static_cast<char>(pc::kBackspace));
    case SDLK_TAB: return KeyText(1, static_cast<char>(pc::kTab));
    default: return std::nullopt;
  }
}

std::optional<Key> FunctionKeyOf(SDL_Keycode key) {
  if (key < SDLK_F1 || key > SDLK_F12) return std::nullopt;
  return static_cast<Key>(static_cast<int>(Key::kF1) + static_cast<int>(key - SDLK_F1));
}

// As the PC's keyboard decides: Alt before Ctrl before Shift. Right Alt is
// left out, being AltGr on most layouts.
std::optional<pc::Modifier> ModifierOf(Uint16 modifiers) {
  if ((modifiers & KMOD_LALT) != 0) return pc::Modifier::kAlt;
  if ((modifiers & KMOD_CTRL) != 0) return pc::Modifier::kCtrl;
  if ((modifiers & KMOD_SHIFT) != 0) return pc::Modifier::kShift;
  return std::nullopt;
}

// The cursor block, the function keys, and the pad's keys while Num Lock
// is off.
std::optional<Key> TableKeyOf(SDL_Keycode key, Uint16 modifiers) {
  if (auto cursor = CursorBlockKey(key)) return cursor;
  if (auto function = FunctionKeyOf(key)) return function;
  if ((modifiers & KMOD_NUM) == 0) return NumericPadKey(key);
  return std::nullopt;
}

bool IsLetter(SDL_Keycode key) { return key >= SDLK_a && key <= SDLK_z; }
bool IsDigit(SDL_Keycode key) { return key >= SDLK_0 && key <= SDLK_9; }

void AppendText(std::string_view text, KeyQueue& keys) {
  while (!text.empty()) {
    const auto decoded = cp437::DecodeUtf8(text);
    if (!decoded) return;  // SDL hands over whole characters; a cut one is dropped
    if (const auto byte = cp437::FromUnicode(decoded->codePoint); byte && *byte != 0) {
      keys.emplace_back(1, static_cast<char>(*byte));
    }
    text.remove_prefix(decoded->length);
  }
}

}  // namespace

std::optional<KeyText> KeyOfKeyDown(SDL_Keycode key, Uint16 modifiers) {
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_LALT) != 0;
  if (auto code = ControlCode(key)) return code;
  if (auto tableKey = TableKeyOf(key, modifiers)) {
    const auto modifier = ModifierOf(modifiers);
    return modifier ? pc::ModifiedKey(*tableKey, *modifier) : pc::ExtendedKey(*tableKey);
  }
  if (ctrl && !alt && IsLetter(key)) return pc::CtrlKey(static_cast<char>(key));
  if (alt && !ctrl && (IsLetter(key) || IsDigit(key))) return pc::AltKey(static_cast<char>(key));
  return std::nullopt;
}

void KeyTranslator::Translate(const SDL_Event& event, KeyQueue& keys) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      const auto key = KeyOfKeyDown(event.key.keysym.sym, event.key.keysym.mod);
      if (key) keys.push_back(*key);
      const Uint16 mod = event.key.keysym.mod;
      dropTextOfThisKey_ = key.has_value() && (mod & (KMOD_CTRL | KMOD_LALT)) != 0;
      break;
    }
    case SDL_KEYUP: dropTextOfThisKey_ = false; break;
    case SDL_TEXTINPUT:
      if (!dropTextOfThisKey_) AppendText(event.text.text, keys);
      break;
    default: break;
  }
}

}  // namespace talav::window
