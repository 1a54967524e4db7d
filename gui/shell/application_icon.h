// The program's icon in every size it is drawn in (packaging/icons/).
#pragma once
#include <QIcon>

QIcon application_icon();
