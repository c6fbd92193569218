/*
 * Holds the fixed text that made-up articles are drawn from and hands each pool out as a read-only
 * span. The arrays are compile-time constants with static storage, so the spans and the views in
 * them stay valid for the whole program, with nothing to set up first. Each span carries its
 * array's length, so a caller that draws by the span's size follows a pool that grows or shrinks.
 */
#include "client/builtin/text.h"

#include <array>

namespace builtin_text {
namespace {

// At most six letters, so that a word and a six-digit counter fit PTT's 12-character IDs.
constexpr std::array<std::string_view, 64> words = {
    "amber",  "aster",  "birch",  "bamboo", "cedar",  "cobalt", "coral",  "daisy",
    "dune",   "ember",  "fern",   "fjord",  "frost",  "gale",   "garnet", "ginkgo",
    "hazel",  "heron",  "indigo", "iris",   "jade",   "jasper", "kelp",   "kiwi",
    "lark",   "lotus",  "lumen",  "maple",  "marsh",  "mica",   "nectar", "nova",
    "oak",    "olive",  "onyx",   "orchid", "pebble", "pine",   "plum",   "quartz",
    "quill",  "raven",  "reed",   "river",  "sable",  "sage",   "slate",  "sorrel",
    "taro",   "teal",   "thyme",  "tulip",  "umber",  "vale",   "violet", "walnut",
    "willow", "wren",   "yarrow", "yew",    "zephyr", "zinnia", "cloud",  "tofu",
};

// Ten lowercase letters each, so they fit the 12-character limit as they stand, without a counter.
constexpr std::array<std::string_view, 3> moderators = {"lanternsys", "moonkeeper", "tidewarden"};

// The declared size must match the list: a 33rd entry would not compile, while a missing one would
// leave an empty nickname at the end.
constexpr std::array<std::string_view, 32> nicks = {
    "路過的鄉民", "早睡早起",   "貓奴一枚",   "愛喝珍奶",   "夜貓子",   "台北小資族", "新手上路",
    "只想放假",   "咖啡成癮",   "山上的風",   "海邊的人",   "慢慢來",   "今天也加班", "阿宅",
    "吃土中",     "一日一善",   "高雄在地人", "晴時多雲",   "小透明",   "不想上班",   "追劇狂",
    "單車日記",   "球賽必看",   "拉麵控",     "無名小卒",   "乖乖牌",   "熬夜冠軍",   "說書人",
    "隔壁老王",   "宅在家",     "南部孩子",   "雨天不出門",
};

// Each is two wide characters in brackets, so all six take the same width in a list.
constexpr std::array<std::string_view, 6> kinds = {"[問題]", "[心得]", "[討論]",
                                                   "[分享]", "[情報]", "[閒聊]"};

// None brings a bracketed category of its own, so one can go in front.
constexpr std::array<std::string_view, 40> subjects = {
    "筆電買哪一台比較好",     "第一次露營就上手",       "租屋遇到惡房東怎麼辦",   "新手入門推薦",
    "週末去哪裡走走",         "健身三個月的變化",       "轉職工程師的路",         "手沖咖啡器材選擇",
    "機車保養要注意什麼",     "颱風天的備品清單",       "這部劇結局好失望",       "便當店的隱藏菜單",
    "搬家公司比價經驗",       "信用卡回饋怎麼選",       "夜市必吃攤位",           "貓咪挑食怎麼辦",
    "考駕照的心路歷程",       "研究所要不要念",         "自己裝潢省下多少",       "高鐵早鳥票心得",
    "換手機該等新款嗎",       "電費突然變兩倍",         "上班族的午餐預算",       "一個人旅行的樂趣",
    "鍵盤軸體差在哪",         "跑步膝蓋痛",             "二手書哪裡買",           "年終獎金的用法",
    "鄰居裝修太吵",           "第一次養多肉植物",       "學日文用什麼教材",       "熱水器要換哪種",
    "網路訂菜的經驗",         "這間拉麵值得排隊嗎",     "投資新手的第一步",       "家裡漏水怎麼處理",
    "公車路線改了好不習慣",   "遊戲手把推薦",           "早餐店的蛋餅排行",       "連假塞車怎麼避",
};

constexpr std::array<std::string_view, 5> notices = {
    "板規修訂說明", "本月違規處分名單", "發文數量限制提醒", "置底閒聊文", "板務意見調查",
};

}  // namespace

// The span refers to the array itself: its size is 64 here, and no word is copied.
std::span<const std::string_view> id_words() { return words; }
std::span<const std::string_view> moderator_ids() { return moderators; }
std::span<const std::string_view> nicknames() { return nicks; }
std::span<const std::string_view> categories() { return kinds; }
std::span<const std::string_view> topics() { return subjects; }
std::span<const std::string_view> announcements() { return notices; }

}  // namespace builtin_text
