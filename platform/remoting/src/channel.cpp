/*
 * Serves requests in the same process, yet encodes and decodes both request and answer, so that
 * calls meet the same format checks and limits as framed messages. The last two frames are kept
 * for inspection.
 */
#include "zembra/remoting/channel.hpp"

namespace zembra::remoting {

InMemoryChannel::InMemoryChannel(const LibraryInfo& library, ServiceSource source, MessageOptions options,
                                 MessageLimits limits)
    : library_(library), source_(std::move(source)), options_(options), limits_(limits) {}

Message InMemoryChannel::dispatch(Message request) {
  request.sessionId = sessionId_;
  request.requestId = nextRequestId_++;
  Binary requestFrame = encodeMessage(request, options_);
  Message answer;
  try {
    answer = serveRequest(library_, decodeMessage(requestFrame, limits_), source_);
  } catch (const MessageFormatError& e) {
    // A request frame that fails to decode becomes an exception answer; a faulty answer frame
    // throws to the caller instead.
    answer = exceptionMessage(request, error_class::kMessageFormat, e.what());
  }
  Binary answerFrame = encodeMessage(answer, options_);
  Message decoded = decodeMessage(answerFrame, limits_);
  if (decoded.requestId != request.requestId) throw ChannelError("answer to another request");
  {
    // Both frames change under one lock, after the answer has passed its checks.
    std::lock_guard lock(lastMutex_);
    lastRequest_ = std::move(requestFrame);
    lastAnswer_ = std::move(answerFrame);
  }
  return decoded;
}

Binary InMemoryChannel::lastRequestFrame() const {
  std::lock_guard lock(lastMutex_);
  return lastRequest_;
}

Binary InMemoryChannel::lastAnswerFrame() const {
  std::lock_guard lock(lastMutex_);
  return lastAnswer_;
}

}  // namespace zembra::remoting
