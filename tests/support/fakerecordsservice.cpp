/*
 * Starts the server while the client is being constructed, because its address needs the chosen
 * port.
 */
#include "fakerecordsservice.h"

namespace {

QString listening(FakeHttpServer& server)
{
    if (!server.listen())
        qFatal("the fake records service cannot listen");
    return server.baseUrl();
}

} // namespace

FakeRecordsService::FakeRecordsService()
    : api(&network, listening(server))
{}
