/*
 * Makes one remote call: writes the parameters, sends the request through the channel, checks the
 * kind and name of the answer and reads the result from it.
 */
#include "zembra/remoting/proxy.hpp"

namespace zembra::remoting {

void ProxyBase::remoteCall(std::string_view operation, std::uint32_t signature, FunctionRef<void(BodyWriter&)> writeRequest,
                           FunctionRef<void(BodyReader&)> readResponse) {
  BodyWriter w;
  // Done before the lock is taken, so writing parameters does not hold up another call.
  writeRequest(w);
  std::lock_guard lock(mutex_);  // one call in flight per proxy
  Message request;
  request.kind = MessageKind::Request;
  request.signature = signature;
  request.library = library_.name;
  request.interfaceName = interfaceName_;
  request.messageName = operation;
  request.body = w.take();
  Message answer = channel_.dispatch(std::move(request));
  if (answer.kind == MessageKind::Exception) raiseRemoteException(library_, answer);
  if (answer.kind != MessageKind::Response) throw MessageFormatError("the answer is neither a response nor an exception");
  if (answer.messageName != std::string(operation) + "Response")
    throw MessageFormatError("answer \"" + answer.messageName + "\" to a call of " + std::string(operation));
  BodyReader r(answer.body);
  readResponse(r);
  // Bytes left over mean that the two sides disagree about the result's layout.
  r.expectEnd();
}

}  // namespace zembra::remoting
