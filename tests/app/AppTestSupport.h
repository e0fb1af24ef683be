#pragma once
// The dialog tests' fixture: the dialog driver with its settings in a scratch
// folder, another scratch folder for packet files, and no platform fault left
// armed once a test is over.

#include <gtest/gtest.h>

#include "kit/Fault.h"
#include "support/DialogDriver.h"
#include "support/PeerProcess.h"

// A base of its own so that the folders exist before the driver roots the
// settings in one of them.
struct SAppTestFolders
{
    CTempDir m_settings;
    CTempDir m_files;
};

class CAppTest : public ::testing::Test, protected SAppTestFolders, public CDialogDriver
{
protected:
    CAppTest() : CDialogDriver(m_settings.Path()) {}
    void TearDown() override { KitDisarmFaults(); }
};
