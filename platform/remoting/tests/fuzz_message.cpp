// libFuzzer target: arbitrary bytes through the frame decoder and the body readers. Anything but a
// MessageFormatError escaping, a crash, a leak or an outsized allocation is a finding.
#include "zembra/remoting/library.hpp"
#include "zembra/remoting/message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace zembra::remoting;

namespace {

struct Line {
  std::int64_t id = 0;
  std::string name;
  Variant price;
  std::optional<std::vector<std::int64_t>> serials;
  void writeFields(BodyWriter& w) const { w.putAll(id, name, price, serials); }
  void readFields(BodyReader& r) { r.getAll(id, name, price, serials); }
};

enum class State : std::uint8_t { Draft, Posted, Reversed };
constexpr std::size_t enumValueCount(State) { return 3; }

template <class T>
void readOne(BodyReader& r) {
  T value{};
  r.get(value);
  // what was read is written again and must read back to the same bytes
  BodyWriter w;
  w.put(value);
  BodyReader again(w.bytes());
  T copy{};
  again.get(copy);
  again.expectEnd();
  BodyWriter w2;
  w2.put(copy);
  if (w2.bytes() != w.bytes()) __builtin_trap();
}

// The signature's nibbles choose the types the body is read as.
void readBody(const Message& m) {
  BodyReader r(m.body);
  for (int i = 0; r.remaining() > 0 && i < 64; ++i) {
    switch ((m.signature >> ((i % 8) * 4)) & 0xF) {
      case 0: readOne<std::int32_t>(r); break;
      case 1: readOne<std::int64_t>(r); break;
      case 2: readOne<bool>(r); break;
      case 3: readOne<Currency>(r); break;
      case 4: readOne<Decimal>(r); break;
      case 5: readOne<DateTime>(r); break;
      case 6: readOne<std::string>(r); break;
      case 7: readOne<Guid>(r); break;
      case 8: readOne<Binary>(r); break;
      case 9: readOne<Variant>(r); break;
      case 10: readOne<State>(r); break;
      case 11: readOne<std::optional<std::vector<std::string>>>(r); break;
      case 12: readOne<std::optional<Line>>(r); break;
      case 13: readOne<std::optional<std::vector<Line>>>(r); break;
      case 14: readOne<std::optional<std::vector<Variant>>>(r); break;
      default: readExceptionBody(m); return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MessageLimits limits;
  limits.maxFrameSize = 1 << 20;
  limits.maxBodySize = 1 << 20;
  try {
    Message m = decodeMessage(std::span<const std::uint8_t>(data, size), limits);
    // an accepted frame encodes again into a frame that decodes to the same message
    Message again = decodeMessage(encodeMessage(m), limits);
    if (again.body != m.body || again.messageName != m.messageName || again.sessionId != m.sessionId) __builtin_trap();
    readBody(m);
  } catch (const MessageFormatError&) {
  }
  return 0;
}
