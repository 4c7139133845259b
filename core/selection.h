// The working image and the selection rectangle drawn over it: where the
// picture is shown, cropping to the selection, auto-cropping, and the zoom
// built on the crop. A failure shows its message.
#pragma once

// The geometry the selection is drawn in: the bitmap's offset in the main
// client window and the displayed size.
void SelectionGeometry(int* offX, int* offY, int* displayW, int* displayH);
// The client's line style for drawing the selection box (XOR dots).
void SetSelectionAttrs();
// The working image cut to the part under the selection.
void CropToSelection();
// The working image without its border (methods as AutoCropSampled's); the
// tolerant methods learn the border colours under the selection when one is
// drawn.
void AutoCropImage(int method);

// Zoom on the working image. ZoomIn keeps a copy of the whole picture here
// and crops the picture to the selection; ZoomOut puts the copy back. The
// colour map is not kept. The dispatcher holds the zoomed flag and calls
// DropZoomCopy when a load or closing the window discards the copy.
bool ZoomIn();       // false (nothing changed) without a selection or memory
bool ZoomOut();      // false when no copy is kept
bool HaveZoomCopy();
void DropZoomCopy();
