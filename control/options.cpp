#include "control/kiv_zip_p.h"

void Kiv_ZipPrivate::LoadRememberedOptions() {}

void Kiv_ZipPrivate::SaveRememberedOptions() {}
