/*
 * Moves pictures between codec files and Form1's Image1. Both loaders decode into a local Picture
 * before they touch a control, so an exception from the codec leaves the window as it was; both
 * savers hand Image1's Picture to a codec writer. All of it goes through the global Form1, which
 * must point to a live window.
 */
#include "app/FileCommands.h"

#include "app/Unit1.h"
#include "codec/bmp/bmp_format.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"

void LoadPXGFile(const std::string& FileName) {
  if (!codec::CheckPXGFile(FileName)) return;
  codec::Picture picture = codec::ReadPXGPicture(FileName);
  // Read before the move below, which hands the picture away.
  const int width = int(picture.width());
  const int height = int(picture.height());
  Form1->SetClientWidth(width);
  Form1->SetClientHeight(height);
  Form1->Image1->SetWidth(width);
  Form1->Image1->SetHeight(height);
  Form1->Image1->SetPicture(std::move(picture));
  Form1->Image1->Show();
  Form1->Image1->Repaint();
  Form1->Repaint();
}

void SavePXGFile(const std::string& FileName) {
  codec::WritePXGPicture(Form1->Image1->Picture(), FileName);
  // The file is complete: now the window shows what it holds.
  codec::ReduceToPalette(Form1->Image1->EditPicture());
  Form1->Image1->PictureChanged();
  Form1->Image1->Show();
}

void LoadBMPFile(const std::string& FileName) {
  codec::Picture picture = codec::ReadBMPPicture(FileName);
  // On only while the picture goes in, so that Image1 takes the picture's size and the window can
  // be fitted to it below.
  Form1->Image1->SetAutoSize(true);
  Form1->Image1->SetPicture(std::move(picture));
  Form1->Image1->SetAutoSize(false);
  Form1->SetClientWidth(Form1->Image1->Width());
  Form1->SetClientHeight(Form1->Image1->Height());
  Form1->Repaint();
}

void SaveBMPFile(const std::string& FileName) { codec::WriteBMPPicture(Form1->Image1->Picture(), FileName); }
