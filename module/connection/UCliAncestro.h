#pragma once
// Common ancestor of the framework's client forms: remote functions on the
// application server, reading answer arrays, and control utilities; and a list
// that owns run-time components and finds them by name.
#include "module/connection/USDCOMConnection.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <initializer_list>
#include <vector>

// A list that owns run-time components and finds them by name.
class TKListComponents : public TObject {
    KG_DECLARE_CLASS(TKListComponents, TObject)
    TKListComponents() = default;
    // Frees every item, last first; an error with one item does not stop the rest.
    ~TKListComponents() override;
    TKListComponents(const TKListComponents&) = delete;
    TKListComponents& operator=(const TKListComponents&) = delete;

    int Count() const { return int(m_items.size()); }
    TComponent* Items(int index) const; // raises EListError out of range
    TComponent* operator[](int index) const { return Items(index); }
    void SetItems(int index, TComponent* item);
    int Add(TComponent* item);
    // Appends a new component without owner and returns its index.
    int Add();
    void Insert(int index, TComponent* item);
    void Delete(int index); // takes the item out, does not free it
    int Remove(TComponent* item);
    int IndexOf(const TComponent* item) const;
    void Clear(); // takes every item out, frees none
    const std::vector<TComponent*>& List() const { return m_items; }

    // First item whose trimmed, upper-cased name equals the trimmed, upper-cased aName.
    TComponent* ItemByName(const QString& aName) const;
    // The item is of class aClass or of one derived from it.
    bool ItemIs(const QString& aName, const QString& aClass) const;
    bool ItemIs(int aIndex, const QString& aClass) const;
    template <class T>
    bool ItemIs(const QString& aName) const {
        return ItemIs(aName, T::StaticClassName());
    }
    template <class T>
    bool ItemIs(int aIndex) const {
        return ItemIs(aIndex, T::StaticClassName());
    }

private:
    void checkIndex(int index) const;
    std::vector<TComponent*> m_items;
};

class TFrmCliAncestro : public TForm {
    KG_DECLARE_CLASS(TFrmCliAncestro, TForm)
    explicit TFrmCliAncestro(TComponent* owner = nullptr);
    ~TFrmCliAncestro() override;

    // Calls the server function FunctionName through Generic. pDataOut is always
    // an array afterwards (bounds 0..m-1, possibly empty); status 1 = failure
    // with the text in pStError.
    int ExecRemoteFunction(SDCOMConnection* DCOMConn, const QString& FunctionName, const OleVariant& pDataIn,
                           OleVariant& pDataOut, QString& pStError);
    int ExecRemoteFunctionTS(SDCOMConnection* DCOMConn, const QString& FunctionName, const OleVariant& pDataIn,
                             OleVariant& pDataOut, QString& pStError);
    int ExecRemoteFunctionTS(TCustomRemoteServer* DCOMConn, const QString& FunctionName, const OleVariant& pDataIn,
                             OleVariant& pDataOut, QString& pStError);

    // Element ValIndex of an array answer, or DefaultValue (Null when that is
    // Unassigned or Null) when the array is shorter or the element is empty.
    static Variant ValOfVarArray(const OleVariant& Value, int ValIndex, const Variant& DefaultValue);
    static Variant ValOfVarArray(const OleVariant& Value, int ValIndex);

    // Centres aControl in aParent horizontally, and vertically with doVertical.
    static void CenterControl(TControl* aControl, TControl* aParent, bool doVertical);
    // Enables or disables pControl and everything inside it; windowed controls
    // take aClEnabled or aClDisabled as colour (clNone leaves the colour).
    static void PropagateEnable(TWinControl* pControl, bool Value, TColor aClEnabled, TColor aClDisabled);
    static void PropagateEnable(std::initializer_list<TWinControl*> pControls, bool Value, TColor aClEnabled,
                                TColor aClDisabled);
    static void PropagateEnable(const std::vector<TWinControl*>& pControls, bool Value, TColor aClEnabled,
                                TColor aClDisabled);
    // Flicker-free painting for the page control and what it holds; HideTabs
    // hides every tab; a valid aPageIndex becomes the active page, whose tab
    // then shows according to ActivePageTabVisible.
    static void SetPageControlTab(TPageControl* aPageControl, int aPageIndex, bool ActivePageTabVisible, bool HideTabs);
};

// The shared implementation of the remote-call methods.
int VtxExecRemoteFunction(TCustomRemoteServer* DCOMConn, const QString& FunctionName, const OleVariant& pDataIn,
                          OleVariant& pDataOut, QString& pStError);
