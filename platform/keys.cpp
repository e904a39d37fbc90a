/*
 * Finds a key by scanning kKeys in order, trying the aliases only when a kVirtualName lookup finds
 * no match there.
 */
#include "platform/keys.h"

#include "platform/ascii.h"

namespace {

struct Alias {
  const char* alias;
  const char* name;  // of the key whose virtual key it names
};

constexpr Alias kVirtualKeyAliases[] = {{"enter", "RETURN"},     {"backspace", "BACK"}, {"shift", "LSHIFT"},
                                        {"control", "LCONTROL"}, {"pageup", "PRIOR"},   {"pagedown", "NEXT"}};

const Key* Named(std::string_view name, int naming) {
  for (const Key& key : kKeys) {
    if ((key.naming & naming) != 0 && EqualIgnoringAsciiCase(name, key.name)) return &key;
  }
  return nullptr;
}

}  // namespace

const Key* FindKey(std::string_view name, KeyNaming use) {
  if (const Key* key = Named(name, use); key != nullptr) return key;
  if (use != kVirtualName) return nullptr;
  for (const Alias& alias : kVirtualKeyAliases) {
    // Alias targets are looked up by kStateName because LSHIFT and LCONTROL lack the kVirtualName
    // bit: "shift" gives LSHIFT, whose virtual key is 0x10.
    if (EqualIgnoringAsciiCase(name, alias.alias)) return Named(alias.name, kStateName);
  }
  return nullptr;
}
