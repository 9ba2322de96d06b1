// The character model of the character screens: its life with references
// and the current composite, the sequence lists, and the fade that stops
// the animation once the character is invisible. The composite has no
// assets here: it is the placeholder figure, which still fades and plays.
#include <gtest/gtest.h>

#include "engine/model/model.h"
#include "tests/support/item_records.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/char/chardata.h"
#include "vx/composite/composite.h"
#include "vx/ui/char/uichmodel.h"

namespace uichmodel_test {

class UiChModelTest : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        item_test::Reset();
    }
    void TearDown() override {
        CompositeSetCurrent(nullptr);
        item_test::Reset();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    static u32 Appearance(u32 profession) {
        return CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, profession);
    }
};

TEST_F(UiChModelTest, LivesByReferencesAndClearsTheCurrentComposite) {
    const u32 live = IUiChModelGetLiveCount();
    const u32 composites = ICompositeGetLiveCount();
    UiChModel *model = UiChModel::Create();
    EXPECT_EQ(IUiChModelGetLiveCount(), live + 1);
    EXPECT_EQ(model->GetModel(), nullptr) << "no figure before an appearance";
    EXPECT_EQ(model->GetScale(), 1.0f);
    model->MakeCurrent();
    model->SetAppearance(Appearance(2));
    ASSERT_NE(model->GetComposite(), nullptr);
    ASSERT_NE(model->GetModel(), nullptr);
    EXPECT_EQ(IUiChModelGetCurrent(), model);
    // Same race, sex and profession: the composite stays.
    const HComposite composite = model->GetComposite();
    model->SetAppearance(Appearance(2) | CharDataAppearancePack(5, 3));
    EXPECT_EQ(model->GetComposite(), composite);
    // Another profession needs a new composite, current in its turn.
    model->SetAppearance(Appearance(3));
    EXPECT_NE(model->GetModel(), nullptr);
    EXPECT_EQ(IUiChModelGetCurrent(), model);

    model->AddRef();
    model->Release();
    EXPECT_EQ(IUiChModelGetLiveCount(), live + 1);
    model->Release();
    EXPECT_EQ(IUiChModelGetLiveCount(), live);
    EXPECT_EQ(IUiChModelGetCurrent(), nullptr);
    EXPECT_EQ(ICompositeGetLiveCount(), composites) << "the composites went with the model";
}

TEST_F(UiChModelTest, FadesAndStopsAnimatingWhenInvisible) {
    UiChModel *model = UiChModel::Create();
    model->SetAppearance(Appearance(1));
    model->SetTargetOpacity(0);
    const float steps[] = {0.1f, 0.1f, 0.1f};
    const float opacity[] = {0.6f, 0.2f, 0.0f};
    for (u32 i = 0; i < 3; ++i) {
        model->Update(steps[i], nullptr);
        EXPECT_NEAR(model->GetOpacity(), opacity[i], 1e-6f) << i;
    }
    // Invisible: the time still counts but no renderer model is produced.
    CArray<HGrModel> drawn;
    model->Update(0.25f, &drawn);
    EXPECT_EQ(drawn.Count(), 0u);
    CArray<HGrModel> held;
    model->GetModels(&held);
    EXPECT_EQ(held.Count(), 0u);
    EXPECT_NEAR(model->GetTime(), 0.55f, 1e-5f);
    // Fading back in walks up to the target and no further.
    model->SetTargetOpacity(1.0f);
    model->Update(1.0f, nullptr);
    EXPECT_EQ(model->GetOpacity(), 1.0f);
    model->Release();
}

TEST_F(UiChModelTest, SequenceListsAreSevenDeathTest) {
    UiChModel *model = UiChModel::Create();
    const u32 ids[2] = {5, 6};
    model->SetSequenceIds(6, 2, ids);
    EXPECT_DEATH(model->SetSequenceIds(7, 2, ids), "sequence < arrsize\\(m_sequence\\)");
    EXPECT_DEATH(model->StartSequence(1, 0), "m_model");
    model->Release();
}

} // namespace uichmodel_test
