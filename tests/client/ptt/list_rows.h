// A board's list drawn from text, for cases the recordings do not show.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

inline const std::string list_header = "   編號    日 期 作  者       文  章  標  題                           人氣:1";
inline const std::string list_help =
    " 文章選讀  (y)回應(X)推文(^X)轉錄 (=[]<>)相關主題(/?a)找標題/作者 (b)進板畫面";

// A list row: the number field right-aligned in 7 columns (a cursor, ">" or
// "●", included), read mark and push count, date, author (13), mark, title.
inline std::string list_row(std::string number, const std::string& date, std::string author, const std::string& mark,
                            const std::string& title) {
  number.insert(0, 7 - std::min<std::size_t>(7, number.size()), ' ');
  author.resize(13, ' ');
  return number + "    " + date + " " + author + mark + " " + title;
}

// Entry `number`'s field, with `cursor` (">" or "●", which takes two columns)
// drawn over its first columns.
inline std::string list_number(std::int64_t number, std::string_view cursor = {}) {
  std::string field = std::to_string(number);
  field.insert(0, 7 - std::min<std::size_t>(7, field.size()), ' ');
  if (!cursor.empty()) field.replace(0, cursor == "●" ? 2 : 1, cursor);
  return field;
}
