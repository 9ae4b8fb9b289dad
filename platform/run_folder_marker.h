#pragma once
// What the marker of a run folder holds: enough to tell it from a user's file.
namespace sheaf::platform {

inline constexpr const char run_folder_prefix[] = ".sheaf-";
inline constexpr int run_folder_name_length = 13;  // the prefix and six characters
inline constexpr const char run_marker_name[] = ".owner";
inline constexpr const char run_marker_text[] = "sheaf run folder: its files go when the run that made it has ended\n";

}  // namespace sheaf::platform
