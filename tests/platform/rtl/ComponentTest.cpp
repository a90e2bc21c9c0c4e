// TComponent ownership, names, notifications and class names.
#include "RtlTestSupport.h"

#include "platform/rtl/Classes.h"

namespace {

// Counts destructions and keeps a reference that notifications must clear.
class TProbe : public TComponent {
    // The class macro is what lets ClassName and InheritsFrom answer for this class; the tests at
    // the end rely on it.
    KG_DECLARE_CLASS(TProbe, TComponent)
    explicit TProbe(TComponent* owner, int* deaths = nullptr) : TComponent(owner), m_deaths(deaths) {}
    // The count goes through a pointer because the probe is gone by the time a test reads it.
    // Probes created without a counter leave the pointer null and count nothing.
    ~TProbe() override {
        if (m_deaths) ++*m_deaths;
    }
    void Link(TComponent* other) {
        Linked = other;
        // Registering with the other component makes it report its removal here even when the two
        // have different owners. A null argument just clears the link.
        if (other) other->FreeNotification(this);
    }
    TComponent* Linked = nullptr;
    std::vector<std::pair<TComponent*, TOperation>> Seen;

protected:
    // Runs while the other component is being destroyed, so the pointer is compared and stored but
    // not dereferenced. Entries in Seen may outlive their components and serve for comparison
    // alone.
    void Notification(TComponent* component, TOperation operation) override {
        inherited::Notification(component, operation);
        Seen.emplace_back(component, operation);
        if (operation == opRemove && component == Linked) Linked = nullptr;
    }

private:
    // Not owned; the counter must outlive the probe, since the destructor writes to it.
    int* m_deaths;
};

class TSpecialProbe : public TProbe {
    KG_DECLARE_CLASS(TSpecialProbe, TProbe)
    using TProbe::TProbe;
};

TEST(ComponentTest, OwnerFreesWhatItOwns) {
    int deaths = 0;
    auto* owner = new TComponent();
    auto* a = new TProbe(owner, &deaths);
    new TProbe(a, &deaths); // owned by a
    new TProbe(owner, &deaths);
    // ComponentCount covers direct children: three probes hang below the owner, but the one owned
    // by a is not counted here.
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(a->ComponentCount(), 1);
    EXPECT_EQ(a->Owner(), owner);
    delete owner;
    // Deleting the owner cascades: a, the probe inside a and the second child make 3.
    EXPECT_EQ(deaths, 3);
}

TEST(ComponentTest, FreedComponentLeavesItsOwner) {
    TComponent owner;
    auto* a = new TProbe(&owner);
    auto* b = new TProbe(&owner);
    a->SetName("Primero");
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 1);
    // The list closes up after a removal, so b moves from index 1 to index 0 and index 1 is now
    // out of range.
    EXPECT_EQ(owner.Components(0), b);
    EXPECT_EQ(owner.FindComponent("Primero"), nullptr);
    EXPECT_THROW(owner.Components(1), EListError);
}

TEST(ComponentTest, NamesAreUniqueAndFoundIgnoringCase) {
    TComponent owner;
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("MnuParametros");
    EXPECT_EQ(owner.FindComponent("mnuparametros"), a);
    // b has no name yet, and still an empty search text does not match it.
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    EXPECT_THROW(b->SetName("MNUPARAMETROS"), EComponentError);
    // A name may not start with a digit nor contain a blank.
    EXPECT_THROW(b->SetName("1abc"), EComponentError);
    EXPECT_THROW(b->SetName("con blanco"), EComponentError);
    b->SetName("Otro_1");
    a->SetName("mnuParametros"); // same component, new case
    EXPECT_EQ(a->Name(), "mnuParametros");
    // Empty names are exempt from the uniqueness rule: a and b both end up unnamed without a
    // clash.
    b->SetName("");
    a->SetName("");
    EXPECT_EQ(b->ComponentIndex(), 1);
    a->SetTag(42);
    EXPECT_EQ(a->Tag(), 42);
}

TEST(ComponentTest, SiblingsHearOfRemovalAndClearReferences) {
    TComponent owner;
    auto* watcher = new TProbe(&owner);
    auto* target = new TProbe(&owner);
    watcher->Linked = target; // same owner: the owner's notification reaches it
    delete target;
    EXPECT_EQ(watcher->Linked, nullptr);
    ASSERT_FALSE(watcher->Seen.empty());
    EXPECT_EQ(watcher->Seen.back().second, opRemove);
    auto* added = new TComponent(&owner);
    // A sibling already in the list also hears of insertions, with the new component as argument.
    EXPECT_EQ(watcher->Seen.back(), (std::pair<TComponent*, TOperation>(added, opInsert)));
}

TEST(ComponentTest, FreeNotificationAcrossOwners) {
    TComponent form1, form2;
    auto* watcher = new TProbe(&form1);
    auto* target = new TProbe(&form2);
    watcher->Link(target);
    delete target;
    // The owners differ, so the reference is cleared through the registration made in Link, not
    // through a shared owner.
    EXPECT_EQ(watcher->Linked, nullptr);
    // the link ends with either side: freeing the watcher first is safe too
    auto* target2 = new TProbe(&form2);
    auto* watcher2 = new TProbe(&form1);
    watcher2->Link(target2);
    delete watcher2;
    delete target2;
}

TEST(ComponentTest, OwnerChangeAndRemoval) {
    TComponent a, b;
    auto* c = new TComponent(&a);
    c->SetName("Hijo");
    // Inserting into b takes the component away from a, so it is never owned twice.
    b.InsertComponent(c);
    EXPECT_EQ(a.ComponentCount(), 0);
    EXPECT_EQ(b.FindComponent("hijo"), c);
    b.RemoveComponent(c);
    // With no owner left, the test has to delete the component itself.
    EXPECT_EQ(c->Owner(), nullptr);
    delete c;
    auto* clash = new TComponent(&a);
    clash->SetName("X");
    TComponent other;
    auto* same = new TComponent(&other);
    same->SetName("x");
    // "X" and "x" count as the same name, so changing owner is subject to the uniqueness rule too.
    EXPECT_THROW(a.InsertComponent(same), EComponentError);
}

TEST(ComponentTest, StateAndLoading) {
    TComponent c;
    c.IncludeState(csLoading);
    EXPECT_TRUE(c.Loading());
    c.Loaded();
    EXPECT_FALSE(c.Loading());
    auto* owner = new TComponent();
    struct TCheck : TComponent {
        using TComponent::TComponent;
        bool* sawDestroying = nullptr;
        // This body runs before the TComponent destructor, so the flag can be true here only if it
        // was set before the child's destruction began. The pointer is not checked and must be set
        // before the delete.
        ~TCheck() override { *sawDestroying = Destroying(); }
    };
    bool saw = false;
    auto* child = new TCheck(owner);
    child->sawDestroying = &saw;
    delete owner;
    EXPECT_TRUE(saw);
}

TEST(ClassNameTest, DeclaredClassesAnswerByName) {
    TComponent owner;
    TSpecialProbe p(nullptr);
    // Going through a base pointer shows that the names come from the object's run-time class.
    TComponent* c = &p;
    EXPECT_EQ(c->ClassName(), "TSpecialProbe");
    EXPECT_TRUE(c->InheritsFrom("TProbe"));
    EXPECT_TRUE(c->InheritsFrom("tcomponent"));
    EXPECT_TRUE(c->InheritsFrom("TPersistent"));
    EXPECT_TRUE(c->InheritsFrom("TObject"));
    EXPECT_FALSE(c->InheritsFrom("TStringList"));
    EXPECT_TRUE(c->ClassNameIs("tspecialprobe"));
    EXPECT_EQ(owner.ClassName(), "TComponent");
    EXPECT_EQ(TStringList().ClassName(), "TStringList");
    EXPECT_TRUE(TStringList().InheritsFrom("TStrings"));
}

TEST(PersistentTest, AssignBetweenUnrelatedClassesRaises) {
    TStringList l;
    TComponent c;
    try {
        l.Assign(&c);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        // The message names the source first and the target second, although the call is made on
        // the target.
        EXPECT_EQ(e.Message, "No se puede asignar un TComponent a un TStringList");
    }
}

} // namespace
