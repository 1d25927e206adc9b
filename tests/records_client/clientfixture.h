#pragma once

#include "consolecapture.h"
#include "fakehttpserver.h"
#include "records_client/apirequest.h"

#include <memory>
#include <QNetworkAccessManager>

// A records client talking to a fake service on loopback, with the console lines
// captured: what every records client suite starts each test with.
struct ClientFixture
{
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<APIRequest> api;
    std::unique_ptr<ConsoleCapture> console;

    // False when the fake service cannot listen.
    bool startClient()
    {
        server = std::make_unique<FakeHttpServer>();
        if (!server->listen())
            return false;
        network = std::make_unique<QNetworkAccessManager>();
        api = std::make_unique<APIRequest>(network.get(), server->baseUrl());
        console = std::make_unique<ConsoleCapture>();
        return true;
    }

    // In the reverse order: no client outlives its network, no network its server.
    void stopClient()
    {
        console.reset();
        api.reset();
        network.reset();
        server.reset();
    }
};
