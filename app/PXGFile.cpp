/*
 * Loads a PXG file named by a QString into Form1's Image1: the name is encoded to the file
 * system's bytes, the file is checked and decoded, and only then are the controls changed.
 */
#include "app/PXGFile.h"

#include <QFile>

#include "app/Unit1.h"
#include "codec/pxg_format.h"

void LoadPXGFile(const QString& FileName) {
  const std::string path = QFile::encodeName(FileName).toStdString();
  if (!codec::CheckPXGFile(path)) return;
  codec::Picture picture = codec::ReadPXGPicture(path);
  const int width = int(picture.width());
  const int height = int(picture.height());
  Form1->SetClientWidth(width);
  Form1->SetClientHeight(height);
  Form1->Image1->SetWidth(width);
  Form1->Image1->SetHeight(height);
  Form1->Image1->SetPicture(std::move(picture));
  Form1->Image1->show();
  Form1->Image1->Repaint();
  Form1->Repaint();
}
