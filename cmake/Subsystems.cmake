# The map of the engine: one library target per subsystem, lowest first, with
# the folders it owns and the targets it may use.  A target whose folders hold
# no sources yet is an interface target, so later work only adds files.
#
# Lower targets never include headers of higher ones (checked by
# tools/check_includes.py in ctest); where two subsystems call each other the
# interface lives in the lower one.

# Windows-interface replacement layer (colour management over lcms2).
find_path(LCMS2_INCLUDE_DIR lcms2.h REQUIRED)
find_library(LCMS2_LIBRARY lcms2 REQUIRED)
rav_add_subsystem(rav_platform
  DIRS platform
  LIBS ${CMAKE_DL_LIBS} ${LCMS2_LIBRARY})

# 14 (leaf). Demosaic core: CFA position codes, step tests and the working
#    pixel records of the demosaic chains, below every target that reads them
#    (the fast development library among them) so that none forms a cycle.
rav_add_subsystem(rav_demosaic_core
  DIRS RavE/demosaic_core)

# 1. Foundation library.
rav_add_subsystem(rav_foundation
  DIRS RavBasicLibs/RavZ/foundation
  DEPS rav_platform)

# 2. System services.
rav_add_subsystem(rav_sysservices
  DIRS RavBasicLibs/RavY
  DEPS rav_foundation)

# 3. Tiled image buffers.
rav_add_subsystem(rav_tccb
  DIRS RavBasicLibs/RavZ/tccb
  DEPS rav_foundation rav_sysservices rav_color)

# 4. Colour science and colour management.
rav_add_subsystem(rav_color
  DIRS RavBasicLibs/RavZ/color
  DEPS rav_foundation rav_sysservices)

# 5. Layered bitmaps and display (engine half).
rav_add_subsystem(rav_bitmap
  DIRS RavBasicLibs/RavZ/bitmap
  DEPS rav_foundation rav_sysservices rav_tccb rav_color)

# 6. TIFF and EXIF metadata.
rav_add_subsystem(rav_tiffexif
  DIRS RavBasicLibs/RavZ/tiffexif
  DEPS rav_foundation rav_sysservices rav_color rav_bitmap)

# 8. JPEG library and raw decompressors (the maker's raw input decodes
#    Huffman-coded rows through it).
find_package(BZip2 REQUIRED)
rav_add_subsystem(rav_jpeg
  DIRS RavBH RavBasicLibs/RavZ/decompress
  DEPS rav_foundation rav_sysservices rav_tccb rav_bitmap rav_tiffexif
  LIBS BZip2::BZip2)

# 7. Maker-note parsers.
rav_add_subsystem(rav_makernote
  DIRS RavBasicLibs/RavZ/makernote
  DEPS rav_foundation rav_sysservices rav_color rav_tiffexif rav_jpeg)

# 9. Image file readers and writers: the codec library (RavBG3) and the
#    engine's image-file objects with their start-up (imagefileio).
find_package(TIFF REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
rav_add_subsystem(rav_imagecodecs
  DIRS RavBG3 imagefileio
  DEPS rav_foundation rav_sysservices rav_color rav_bitmap rav_fastdevelop
  LIBS TIFF::TIFF PNG::PNG JPEG::JPEG)

# 10. Fast development library: line stages, the line-stream zoom and the
#     tiled-image zoom and transfer (fastdevelop/).
rav_add_subsystem(rav_fastdevelop
  DIRS fastdevelop
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap rav_demosaic_core rav_host)

# 11. Development parameters: the raw-read parameter record that carries the
#     settings of one development (parameters/develop/).
rav_add_subsystem(rav_parameters
  DIRS parameters/develop
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_fastdevelop)

# 22. Quick raw readers: the per-maker quick readers, their registry and
#     the host that develops their lines through the fast development
#     library (rawread/).
rav_add_subsystem(rav_quickraw
  DIRS rawread
  DEPS rav_foundation rav_sysservices rav_color rav_tiffexif rav_makernote rav_jpeg rav_imagecodecs
       rav_fastdevelop rav_parameters)

# 13. Image inputs for development: the input stages (storage input, Bayer
#     base, the maker's raw input, TIFF and JPEG readers, embedded pictures),
#     the maker-note conversion into raw-read parameters and the maker's
#     built-in tables (RavE/inputs/).
rav_add_subsystem(rav_inputs
  DIRS RavE/inputs
  DEPS rav_parameters rav_makernote rav_pipeline rav_jpeg rav_quickraw)

# 20. Other makers' raw inputs: the registry of their input classes and the
#     inputs themselves, each a Bayer raw input over its maker's parser
#     (RavE/makerinputs/).
rav_add_subsystem(rav_makerinputs
  DIRS RavE/makerinputs
  DEPS rav_inputs rav_demosaic_core)

# Host layer: the process-wide tiled-buffer host with its maintenance, the
# headless display converter, the end-of-run assertion report and the
# display colour management (ICC profiles and transforms over the platform).
rav_add_subsystem(rav_host
  DIRS host
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap)

# 12. Image-server pipeline framework: stage base, records, one-source
#     filters, tiled-image stages, front and back ends, regions, and the
#     engine services that lower subsystems call.
rav_add_subsystem(rav_pipeline
  DIRS RavE/pipeline
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap rav_tiffexif rav_host rav_fastdevelop)

# 14. Demosaic stages: the stage template over input and output pixel
#     formats, the simple, reduced-size and repair stages and the back end of
#     the multi-stage chains.
rav_add_subsystem(rav_demosaic
  DIRS RavE/demosaic
  DEPS rav_pipeline rav_demosaic_core)

# 16. Colour, geometry and detail filters on developed pixels (colour spaces,
#     3-D colour map, Gaussian and sharpening filters, lens corrections, the
#     final stages).
rav_add_subsystem(rav_filters
  DIRS RavE/filters
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap rav_jpeg rav_pipeline rav_demosaic_core
       rav_fastdevelop)

# 15. Raw pre-processing, tone and noise reduction: the stages a chain places
#     on sensor lines and on the demosaic working records (tone, chroma and
#     band noise reduction, defects, black level, layout conversions).
rav_add_subsystem(rav_preprocess
  DIRS RavE/preprocess
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap rav_pipeline rav_inputs rav_demosaic_core
       rav_demosaic rav_filters)

# 17. Automatic white balance and exposure: the light-source estimator's
#     core (awb/: estimate, scan statistics, fact table, estimator) and the
#     stages and calculators of the automatic settings (RavE/awb/: histogram
#     scan, white-balance and exposure calculators, scan-max stage).
rav_add_subsystem(rav_awb
  DIRS awb RavE/awb
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap rav_tiffexif rav_makernote rav_pipeline
       rav_preprocess)

# 18. Development manager and engine entry points: start-up and shut-down,
#     the global result caches with their upkeep, progress and the engine's
#     process-wide services, develop types and the develop entry points, the
#     development manager with its input factory (RavE/manager/).
rav_add_subsystem(rav_manager
  DIRS RavE/manager
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_bitmap rav_tiffexif rav_makernote
       rav_imagecodecs rav_host rav_pipeline rav_parameters rav_inputs rav_makerinputs rav_demosaic rav_preprocess
       rav_awb rav_filters)

# 11 (parameter layer). Development parameters: the parameter records, the
#     copy-on-write parameter sets with their text sections, keyword tables
#     and conversions into the raw-read parameter, the process-wide parameter
#     settings, the develop layer and the pixel-copy chunk reader
#     (parameters/devparam/).  Above the manager: the sets convert through
#     the manager's white-balance and colour calculations.
rav_add_subsystem(rav_devparams
  DIRS parameters/devparam
  DEPS rav_manager)

# 21. Per-file document: the paths of an image's files with the chosen main
#     path, its parameters, managers, automatic settings, thumbnails,
#     previews and display bitmap (parameters/document/).
rav_add_subsystem(rav_document
  DIRS parameters/document
  DEPS rav_devparams)

# The imaging-component layer in place of the system's: its interfaces and
# the imaging factory (TIFF directory metadata readers and query readers,
# memory bitmaps, colour contexts, component information from the registry).
rav_add_subsystem(rav_wic
  DIRS wic
  DEPS rav_platform rav_foundation rav_sysservices rav_tiffexif)

# 19. Codec front end: the engine facade with the maker's develop parameter,
#     image information and maker-note conversions, and the COM objects
#     (module entry points and registration, decoder, frame with raw
#     development, metadata block, enumerator, property bag) (codec/).
rav_add_subsystem(rav_codec
  DIRS codec
  DEPS rav_foundation rav_sysservices rav_tccb rav_color rav_tiffexif rav_makernote rav_jpeg rav_host rav_pipeline
       rav_parameters rav_inputs rav_manager rav_wic)

# The codec library: a loadable module exporting only its five entry points
# (DllMain, DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
# DllUnregisterServer), with the engine linked in and hidden.
add_library(kvrcodec MODULE ${CMAKE_SOURCE_DIR}/codec/KVRDllExports.cpp)
# The entry points stay an object of their own in rav_codec: inside a unity
# object the linker would pull them in beside the module's copy.
set_source_files_properties(${CMAKE_SOURCE_DIR}/codec/KVRDllExports.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(kvrcodec PRIVATE rav_codec)
set_target_properties(kvrcodec PROPERTIES PREFIX "" OUTPUT_NAME kvrcodec SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/codec/kvrcodec.map)
target_link_options(kvrcodec PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/codec/kvrcodec.map)

# Command-line client: decodes a ".kvr" file through the registered codec
# into a 16-bit RGB TIFF (libtiff writes it).
add_executable(kvrdecode ${CMAKE_SOURCE_DIR}/tools/kvrdecode/kvrdecode.cpp ${CMAKE_SOURCE_DIR}/tools/kvrdecode/KvrOutputFile.cpp)
target_link_libraries(kvrdecode PRIVATE rav_wic TIFF::TIFF)
add_dependencies(kvrdecode kvrcodec)

# Registers (or with -u unregisters) an in-process server module.
add_executable(regmodule ${CMAKE_SOURCE_DIR}/tools/regmodule/regmodule.cpp)
target_link_libraries(regmodule PRIVATE rav_platform)

# Command-line tool: prints what the engine reads of a ".kvr" file and the
# decoder's verdict on it (through the codec's own checks).
add_executable(kvrinfo ${CMAKE_SOURCE_DIR}/tools/kvrinfo/kvrinfo.cpp)
target_link_libraries(kvrinfo PRIVATE rav_codec)
