/*
 * Builds sprite definitions whose textures are counted references in the image bank, and forwards
 * saved definition references to the definition bank through gSpdRefArchiver while a TSpdBankRefs
 * lives.
 */
#include "engine/bank_spd_data.h"

#include "engine/resource_banks.h"
#include "resources/image_reference.h"

// Clear must run here: once the base destructor is running, virtual calls no longer reach this
// class's ReleaseTexture.
TBankSpdData::~TBankSpdData() { Clear(); }

TArgbImage* TBankSpdData::LoadTexture(const std::string& folder, const std::string& name) {
  if (bank_ == nullptr || name.empty()) return nullptr;
  TImageReference reference;
  reference.Parse(folder.empty() ? name : folder + "\\" + name);
  return bank_->Acquire(reference.Name, reference.Transparency);
}

void TBankSpdData::ReleaseTexture(TArgbImage* image) {
  if (bank_ != nullptr && image != nullptr && bank_->Find(image) != nullptr) bank_->Release(image);
}

std::unique_ptr<TSpdData> NewBankSpdData(const std::string& name, SurfaceBank* bank) {
  auto data = std::make_unique<TBankSpdData>(bank);
  // A failed load destroys data, whose destructor clears it.
  if (!data->LoadFile(name)) return nullptr;
  return data;
}

TSpdBankRefs::TSpdBankRefs(SpdBank* bank) : bank_(bank), previous_(gSpdRefArchiver) {
  gSpdRefArchiver = this;
}

TSpdBankRefs::~TSpdBankRefs() {
  if (gSpdRefArchiver == this) gSpdRefArchiver = previous_;
}

void TSpdBankRefs::SerializeSpdRef(TArchive* archive, TSpdData** data) {
  bank_->SerializeRef(archive, data);
}
