/*
 * Declares the socket exceptions through one macro: SocketException names Exception, and the
 * others name SocketException, which therefore has to be declared before them.
 */
#ifndef SOCKET_SOCKETERRORS_INCLUDED
#define SOCKET_SOCKETERRORS_INCLUDED

#include "qztools/Exception"

namespace ORVEX
{

ORVEX_DECLARE_EXCEPTION(SocketException, Exception)
ORVEX_DECLARE_EXCEPTION(EInvalidSocket, SocketException)
ORVEX_DECLARE_EXCEPTION(SocketConnectingException, SocketException)
ORVEX_DECLARE_EXCEPTION(SocketBindingException, SocketException)
ORVEX_DECLARE_EXCEPTION(ESetReceiveTimeout, SocketException)
ORVEX_DECLARE_EXCEPTION(ESetSendTimeout, SocketException)
ORVEX_DECLARE_EXCEPTION(ESocketRead, SocketException)
ORVEX_DECLARE_EXCEPTION(ESocketWrite, SocketException)

} // namespace ORVEX

#endif
