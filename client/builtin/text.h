// Word pools the offline board service draws its made-up articles from.
#pragma once

#include <span>
#include <string_view>

namespace builtin_text {

// Lowercase words that account IDs are built from; none contains a digit.
std::span<const std::string_view> id_words();
// Account IDs of the board's moderators; none of them is in id_words().
std::span<const std::string_view> moderator_ids();
std::span<const std::string_view> nicknames();
// Title categories with their brackets, e.g. "[問題]"; announcements are not among them.
std::span<const std::string_view> categories();
std::span<const std::string_view> topics();
// Titles of moderators' announcements, without the "[公告]" category.
std::span<const std::string_view> announcements();

}  // namespace builtin_text
