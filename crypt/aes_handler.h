// AES-256 in the standard security handler, revisions 5 and 6: the file key
// is random and stored twice, encrypted under keys hashed from the user
// password (/UE) and from the owner password (/OE); /U and /O hold salted
// hashes that check the passwords, /Perms the permissions under the file
// key. Passwords arrive prepared (SASLprep, UTF-8, at most 127 bytes).
#pragma once

#include <string>
#include <string_view>

#include "crypt/security_handler.h"

namespace cryvelt {

// The 32-byte hash of a password with its 8-byte salt and, for the owner,
// the 48-byte /U: SHA-256 alone for revision 5, the iterated hash of
// revision 6 otherwise.
void aes256_hash(int revision, std::string_view password, std::string_view salt, std::string_view udata,
                 unsigned char out[32]);

// Revision 6 set-up of a new encryption: a random file key, U, UE, O, OE
// and Perms. sh->p must be set. False when no random bytes can be had.
bool aes256_setup(SecurityHandler* sh, const std::string& owner, const std::string& user);

// Checks one password as the user's or as the owner's; on success the file
// key is in sh->key. sh->revision, o, u, oe and ue must be set.
bool aes256_open_user(SecurityHandler* sh, const std::string& password);
bool aes256_open_owner(SecurityHandler* sh, const std::string& password);

}  // namespace cryvelt
