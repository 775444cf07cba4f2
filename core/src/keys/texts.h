#pragma once
// The names of the kinds of key, as a key file's first line writes them, and the text of each
// KeyFileErrorCode: one {code, text} row a code; kind_name() and message() look them up.

#include "keys/key_file.h"
#include "text/rows.h"

namespace orsena::core::keys {

inline constexpr text::Row<KeyKind> kKindNames[] = {
    {KeyKind::SpeakerSeed, "speaker seed"},
    {KeyKind::SpeakerPublicKey, "speaker public key"},
    {KeyKind::CircleKey, "circle key"},
};

inline constexpr text::Row<KeyFileErrorCode> kKeyFileErrorMessages[] = {
    {KeyFileErrorCode::WrongSize,
     "a key file holds exactly 32 bytes, 64 hex digits and an optional line feed, or the two "
     "lines orsena keygen writes"},
    {KeyFileErrorCode::UnknownKind, "its first line names no kind of key orsena knows"},
    {KeyFileErrorCode::NoKeyLine, "holds the first line of a key file, and no key after it"},
    {KeyFileErrorCode::BadKeyLine, "its second line must be the key as 64 hex digits, and is not"},
    {KeyFileErrorCode::NotHex,
     "a key file of 64 characters holds a key as hex digits, and these are not all hex"},
    {KeyFileErrorCode::IdMismatch,
     "the key id its first line names is not the key's: one of the two lines was changed"},
    {KeyFileErrorCode::WrongKind, "holds another kind of key than the one asked for"},
};

}  // namespace orsena::core::keys
