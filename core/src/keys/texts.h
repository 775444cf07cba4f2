/*
 * Fixed wording kept apart from the code that picks it, as rows of an enum value and its text. The
 * SSH rows are searched by message() in openssh.cc, which also hands the lookup a fallback text.
 * The error rows end without a full stop because callers may go on with the sentence:
 * refusal_text() in policy/contacts.cc appends ": " or ", not " and the offending text to some
 * contact rows.
 */
#pragma once
// The names of the kinds of key, as a key file's first line writes them, and the text of each
// KeyFileErrorCode and ContactErrorCode: one {code, text} row a code; kind_name() and message()
// look them up.

#include "keys/contacts.h"
#include "keys/key_file.h"
#include "keys/openssh.h"
#include "text/rows.h"

namespace orsena::core::keys {

// These words are part of the key file format as well as names to show: a seed's file starts
// "orsena speaker seed, key id ...", so rewording a row changes what a typed file says, not just a
// message.
inline constexpr text::Row<KeyKind> kKindNames[] = {
    {KeyKind::SpeakerSeed, "speaker seed"},
    {KeyKind::SpeakerPublicKey, "speaker public key"},
    {KeyKind::CircleKey, "circle key"},
};

// The texts are constant and so can show no byte of a file, which keeps the rule KeyFileError
// states; ids, line numbers and kinds travel in the error itself. Rows that begin with "holds"
// have no subject and read as a sentence only after words that name the file.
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
    {KeyFileErrorCode::TextAfterKey,
     "a key file ends with its key, and more lines follow it (a blank line or a comment is no "
     "part of a key file)"},
    {KeyFileErrorCode::WrongKind, "holds another kind of key than the one asked for"},
    {KeyFileErrorCode::SshKey, "holds an OpenSSH public key line that gives no Ed25519 key"},
};

// Two rows are easily confused: an ssh-ed25519 line whose blob names ssh-rsa is TypeDiffers, while
// a line and blob that both name ssh-rsa are NotEd25519. For these two the type read from the line
// is in SshKeyError, not in the text.
inline constexpr text::Row<SshKeyErrorCode> kSshKeyErrorMessages[] = {
    {SshKeyErrorCode::NotALine,
     "an OpenSSH public key is one line: its type, the key in base64 and a comment, if any"},
    {SshKeyErrorCode::BadBase64, "the key of an OpenSSH public key line is not base64"},
    {SshKeyErrorCode::TypeDiffers, "the key in the line is not of the type the line names"},
    {SshKeyErrorCode::BadBlob, "an ssh-ed25519 key holds the type and 32 bytes, and this does not"},
    {SshKeyErrorCode::NotEd25519, "only Ed25519 keys (ssh-ed25519) seal recordings"},
};

// The words the tool adds after some of these (", not X", ": X") are the details an error holds.
inline constexpr text::Row<ContactErrorCode> kContactErrorMessages[] = {
    {ContactErrorCode::OpenQuote, "a quote is not closed"},
    {ContactErrorCode::TextAfterQuote, "a closing quote is followed by more than a space"},
    {ContactErrorCode::FieldCount,
     "a contact is a name, speaker or circle, a key and options, if any"},
    {ContactErrorCode::NoName, "a contact needs a name"},
    {ContactErrorCode::LongName, "a contact's name is at most 200 bytes"},
    {ContactErrorCode::HiddenInName,
     "a contact's name holds no double quote, control character or byte that is not UTF-8"},
    {ContactErrorCode::NameStart, "a contact's name does not start with # or -"},
    {ContactErrorCode::UnknownKind, "a contact is a speaker or a circle"},
    {ContactErrorCode::BadPublicKey, "a speaker's public key is 64 hex digits"},
    {ContactErrorCode::NoKeyFile, "a circle needs its key file"},
    {ContactErrorCode::UnknownOption, "a contact takes no such option"},
    {ContactErrorCode::BadKeyId,
     "a key id is 0x and up to 8 hex digits (0x27df8c06) or a decimal number below 2^32"},
    {ContactErrorCode::StrictAlone, "strict goes with always-seals only"},
    {ContactErrorCode::BadKeyFile, "a circle's key file holds no double quote or control character"},
};

}  // namespace orsena::core::keys
