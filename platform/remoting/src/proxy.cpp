#include "zembra/remoting/proxy.hpp"

namespace zembra::remoting {

Message ProxyBase::roundTrip(std::string_view operation, std::uint32_t signature, Binary body) {
  Message request;
  request.kind = MessageKind::Request;
  request.signature = signature;
  request.library = library_.name;
  request.interfaceName = interfaceName_;
  request.messageName = operation;
  request.body = std::move(body);
  Message answer = channel_.dispatch(std::move(request));
  if (answer.kind == MessageKind::Exception) raiseRemoteException(library_, answer);
  if (answer.kind != MessageKind::Response) throw MessageFormatError("the answer is neither a response nor an exception");
  if (answer.messageName != std::string(operation) + "Response")
    throw MessageFormatError("answer \"" + answer.messageName + "\" to a call of " + std::string(operation));
  return answer;
}

}  // namespace zembra::remoting
