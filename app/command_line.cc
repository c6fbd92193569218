#include "app/command_line.h"

#include <cstdlib>

#include "app/quorrel.h"
#include "app/report.h"
#include "client/version.h"

namespace {

enum class request { help, version };

std::optional<request> option(std::string_view argument, const program_facts& facts) {
  if (argument == "--help" || argument == "-h" || (facts.slash_question_asks_for_help && argument == "/?"))
    return request::help;
  if (argument == "--version" || argument == "-V") return request::version;
  return std::nullopt;
}

// Kept within 80 columns, each Chinese character taking two.
std::string help_text(const program_facts& facts) {
  const std::string name(facts.name);
  const std::string board(facts.publish_board);
  std::string text = "用法: " + name + " [選項]\n\n";
  text += "找出一個看板昨天（台北時間）超貼的作者與 IP 位址：登入 PTT，在 ALLPOST 板\n"
          "搜尋「(看板名稱)」找出該板昨天的文章，依作者與 IP 位址計算篇數，列出超過\n"
          "每日上限者，印出報告並發表在 " + board + " 板，然後登出。\n\n";
  text += "不帶參數執行時依序詢問：看板名稱、每天不得超過幾篇（整數）、您的 PTT 帳號\n"
          "與密碼（不會顯示，也不會寫入任何地方）。\n\n";
  text += "選項:\n";
  text += facts.slash_question_asks_for_help ? "  -h, --help, /?  顯示這份說明\n"
                                               "  -V, --version   顯示版本、服務與發布位址\n"
                                             : "  -h, --help     顯示這份說明\n"
                                               "  -V, --version  顯示版本、服務與發布位址\n";
  text += "\n結束狀態:\n"
          "  0    完成\n"
          "  1    執行失敗（上限不是整數、輸入結束或無法讀取、回答太長、登入或登出失敗、\n"
          "       偵測中的錯誤），或有輸出無法寫出\n"
          "  2    命令列有無法理解的參數\n"
          "  130  以 Ctrl-C 中斷\n\n";
  text += "服務: " + std::string(facts.service) + "\n";
  return text;
}

std::string version_text(const program_facts& facts) {
  std::string text(facts.name);
  text.append(" ").append(quorrel_version).append("\n");
  text.append("服務: ").append(facts.service).append("\n");
  const auto address = [&](std::string_view label, const std::optional<std::string>& given, std::string_view none) {
    text.append(label).append(": ").append(given ? std::string_view(*given) : none).append("\n");
  };
  address(source_code_label, facts.source_code_address, no_source_code_address);
  address(download_label, facts.download_address, no_download_address);
  return text;
}

int misuse(console& user, const program_facts& facts, std::string_view what, std::string_view argument) {
  std::string line(facts.name);
  line.append(": ").append(what).append("「").append(argument).append("」；用法請見 ").append(facts.name);
  user.write_error(line.append(" --help\n"));
  // A file dropped on the program in Explorer is an argument: the window that
  // Windows opens for it stays until the user has read why nothing happened.
  user.hold_window();
  return exit_misuse;
}

}  // namespace

std::optional<int> answer_command_line(console& user, const std::vector<std::string>& arguments,
                                       const program_facts& facts) {
  if (arguments.empty()) return std::nullopt;
  const std::optional<request> asked = option(arguments[0], facts);
  if (!asked) return misuse(user, facts, "無法理解的參數", arguments[0]);
  if (arguments.size() > 1) return misuse(user, facts, "多餘的參數", arguments[1]);
  user.write(*asked == request::help ? help_text(facts) : version_text(facts));
  // As after a run: output that never reached the user is a failure.
  if (std::optional<std::string> failure = user.write_failure()) {
    user.write_error(failure->append("\n"));
    return exit_failure;
  }
  return EXIT_SUCCESS;
}
