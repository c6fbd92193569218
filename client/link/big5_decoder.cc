// Big5 through ICU's converter. Converting pair by pair is slow, so the whole
// two-byte table is built once and looked up afterwards.
#include <unicode/ucnv.h>

#include <array>
#include <vector>

#include "client/errors.h"
#include "client/link/text_decoder.h"

namespace {

// The table's rows are counted from this byte, so a lead needs first_lead subtracted before it can
// index; 0x81 to 0xFE gives 126 rows of 256 entries.
constexpr int first_lead = 0x81;
constexpr int lead_count = 0xFE - first_lead + 1;

bool is_lead(unsigned char b) { return b >= first_lead && b <= 0xFE; }
bool is_trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// Entries start as replacement_char, so byte values that cannot be a trail, and pairs ICU rejects,
// need no handling at lookup.
std::vector<char32_t> build_table() {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("Big5", &status);
  if (U_FAILURE(status)) throw bbs_error("this system's ICU has no Big5 converter; install libicu");
  std::vector<char32_t> table(lead_count * 256, replacement_char);
  for (int lead = first_lead; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (!is_trail(static_cast<unsigned char>(trail))) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar units[4];
      // ICU calls do nothing when handed a failed status, so one bad pair would otherwise spoil
      // every pair after it.
      status = U_ZERO_ERROR;
      ucnv_reset(converter);
      int32_t n = ucnv_toUChars(converter, units, 4, pair, 2, &status);
      char32_t ch = replacement_char;
      if (U_SUCCESS(status) && n == 1 && units[0] >= 0x80 && units[0] != 0x1A) ch = units[0];
      if (U_SUCCESS(status) && n == 2 && U16_IS_LEAD(units[0]) && U16_IS_TRAIL(units[1]))
        ch = U16_GET_SUPPLEMENTARY(units[0], units[1]);
      // For the pair A4 40 the index is 35 * 256 + 64 = 9024; feed() computes it the same way.
      table[(lead - first_lead) * 256 + trail] = ch;
    }
  }
  ucnv_close(converter);
  return table;
}

const std::vector<char32_t>& big5_table() {
  // When build_table() throws, the static stays uninitialised and the next call tries again.
  static const std::vector<char32_t> table = build_table();
  return table;
}

class big5_decoder final : public text_decoder {
 public:
  big5_decoder() : table_(big5_table()) {}

  bool mid_character() const override { return lead_ != 0; }

  // After a lead, a byte that is no trail yields replacement_char and is then read afresh: A4 0D
  // gives two characters, while A4 A4 gives one.
  decoded feed(unsigned char byte) override {
    decoded out;
    if (lead_ != 0) {
      unsigned char lead = lead_;
      lead_ = 0;
      if (is_trail(byte)) {
        out.chars[out.count++] = table_[(lead - first_lead) * 256 + byte];
        return out;
      }
      out.chars[out.count++] = replacement_char;
    }
    if (is_lead(byte))
      lead_ = byte;
    else
      out.chars[out.count++] = byte < 0x80 ? char32_t{byte} : replacement_char;
    return out;
  }

 private:
  const std::vector<char32_t>& table_;
  unsigned char lead_ = 0;
};

}  // namespace

std::unique_ptr<text_decoder> make_big5_decoder() { return std::make_unique<big5_decoder>(); }
