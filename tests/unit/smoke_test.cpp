#include "dienste.h"
#include "headless.h"
#include "sim_scm.h"

#include <gtest/gtest.h>

TEST(Smoke, WindowListsServices) {
    headless::Reset();
    sim::Reset();
    sim::Get().services.push_back(
        {"svc", "Dienst eins", SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING});
    Application->CreateForm(frmDienste);
    ASSERT_EQ(frmDienste->LstDienste->Items->Count(), 1);
    EXPECT_EQ((*frmDienste->LstDienste->Items)[0]->Caption(), "Dienst eins");
}
