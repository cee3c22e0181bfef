#pragma once
// Network camera addresses as the windows read them from the user and from
// device names.

#include <QString>

#include <cstdint>
#include <optional>

// "a.b.c.d", four decimal numbers 0..255, as a<<24 | b<<16 | c<<8 | d.
std::optional<std::uint32_t> parseDottedQuad(const QString& text);

// The address a camera's device name shows: the text in its first pair of
// parentheses ("WN-2(192.168.0.10)"), else the name itself when it is a
// dotted quad.
std::optional<QString> addressInCameraName(const QString& name);
