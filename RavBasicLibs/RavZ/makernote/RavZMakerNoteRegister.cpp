/*
 * Connects each factory row to a function that builds the matching parser from an already read
 * RavZTiffExif. One template supplies these functions, so a further maker needs only its header
 * and a line here.
 */
#include "RavZ/makernote/RavZMakerNoteRegister.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"

namespace {

template <class Parser>
RavZTiffExifWithMakerNote* CreateMakerParser(const RavZTiffExif& source) {
  // Answers null when memory runs out instead of throwing bad_alloc for the object itself.
  return new (std::nothrow) Parser(source);
}

}  // namespace

void RavZTiffExifMakersRegister() {
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Canon, CreateMakerParser<RavZTiffExifCanon>);
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Nikon, CreateMakerParser<RavZTiffExifNikon>);
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Olympus, CreateMakerParser<RavZTiffExifOlympus>);
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::MinoltaCo, CreateMakerParser<RavZTiffExifMinolta>);
  // Both Minolta rows create the same parser type.
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::KonicaMinolta, CreateMakerParser<RavZTiffExifMinolta>);
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Sony, CreateMakerParser<RavZTiffExifSonyARW>);
  RavZTiffExifKorvelRegister();
}
