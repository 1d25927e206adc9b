#pragma once

#include "fakehttpserver.h"
#include "records_client/apirequest.h"

#include <QNetworkAccessManager>

// A fake records service, listening, with a records client on it, as the model and
// the views are given one. The members are declared in the order they are needed.
struct FakeRecordsService
{
    FakeRecordsService();
    FakeRecordsService(const FakeRecordsService&) = delete;
    FakeRecordsService& operator=(const FakeRecordsService&) = delete;

    FakeHttpServer server;
    QNetworkAccessManager network;
    APIRequest api;
};
