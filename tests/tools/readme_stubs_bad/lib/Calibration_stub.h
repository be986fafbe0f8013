/* Gives its includers one shared compile-time integer through an inline constant. */
inline constexpr int kCalibrationA_stub = 1;
