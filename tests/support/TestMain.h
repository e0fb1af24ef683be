#pragma once
// A GoogleTest main with a QCoreApplication, for test programs that run client
// sockets (their notifications need Qt's event loop).
int RunTestsWithCoreApp(int argc, char** argv);
