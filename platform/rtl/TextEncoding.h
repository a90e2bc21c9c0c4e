#pragma once
// Text file encodings: BOM detection, UTF-8 with a Windows-1252 fallback.
#include <QByteArray>
#include <QString>

enum class TTextEncoding { Utf8, Utf8Bom, Windows1252, Utf16LE, Utf16BE };

// Decodes file bytes: a BOM decides (and is dropped); otherwise valid UTF-8 is
// UTF-8 and anything else Windows-1252. After a UTF-8 BOM, bytes that are no UTF-8
// are read as Windows-1252 characters. `detected` receives the encoding used.
QString DecodeText(const QByteArray& bytes, TTextEncoding* detected = nullptr);
// Encodes `text` (with BOM for Utf8Bom/Utf16*). Windows-1252 writes '?' for
// characters it has no byte for; CanEncode tells beforehand.
QByteArray EncodeText(const QString& text, TTextEncoding encoding);
bool CanEncode(const QString& text, TTextEncoding encoding);
// Every byte maps to one character and back (the five unassigned bytes to U+0081...).
QString Windows1252ToString(const QByteArray& bytes);
QByteArray StringToWindows1252(const QString& text);
