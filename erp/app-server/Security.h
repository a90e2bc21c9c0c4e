#pragma once
// Password hashes (argon2id through libsodium) and session identifiers.
#include <QString>

namespace kg::appserver {

// The stored form "$argon2id$..."; raises Exception when hashing fails.
QString HashPassword(const QString& password);
bool VerifyPassword(const QString& storedHash, const QString& password);
// 32 random bytes as hex.
QString NewSessionId();

} // namespace kg::appserver
