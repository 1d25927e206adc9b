#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// The environment variables Quenda and its records service read (QUENDA_RECORDS_URL,
// QUENDA_RECORDS_TOKEN, ...), as the build lists them.
QStringList programVariables();

// This process's environment without those variables: what a child process of a test
// starts with, so a value in the caller's shell never reaches it. A test that wants
// one inserts it afterwards.
QProcessEnvironment environmentWithoutProgramVariables();
