// Fills the maker-note factory's rows with the camera makers' parsers: a
// plain TIFF/EXIF read then attaches the parser its Make names.  Called once
// at start-up (the engine, the tools, the fuzz targets); calling it again
// is harmless.
#pragma once

void RavZTiffExifMakersRegister();
