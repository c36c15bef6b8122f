// The file commands' reach into the main window: they put pictures into, and take them
// from, Form1's Image1. Everything they do to bytes and pixels is in codec/. File names
// are UTF-8.
#pragma once

#include <string>

// Loads the PXG file `FileName` into Form1's Picture and fits the window to it. A file
// that fails validation changes nothing and reports nothing. An error after validation
// (the file changed or became unreadable, or the picture is too large) is raised, and the
// Picture, Image1 and the window stay exactly as they were: the file is decoded into a
// new picture that replaces the old one only when the whole file was read.
void LoadPXGFile(const std::string& FileName);

// Writes Form1's Picture as the PXG file `FileName`, every pixel reduced to its nearest
// palette colour, and then shows the reduced picture. The file is written under a
// temporary name and put in place only when complete; on any failure (raised) an old
// file of that name, the Picture and Image1 stay exactly as they were.
void SavePXGFile(const std::string& FileName);

// Loads the BMP file `FileName` into Form1's Picture, and fits Image1 and the window to
// it. The whole file is read first: on any failure (raised) nothing changes.
void LoadBMPFile(const std::string& FileName);

// Writes Form1's Picture as a 24-bit BMP file `FileName`, through a temporary file.
void SaveBMPFile(const std::string& FileName);
