// Shared ids of Pixoran's resources: dialog templates, controls, menus,
// commands, accelerator tables, pointers and help panels. Dialog, control
// and command ids are the same numbers the templates and tables use, and the
// ids of radio buttons double as stored option values.
#pragma once
#include "platform/pmwin.h"

// ---- Resource ids of the main window (frame icon, accelerator tables)
#define ID_MAINWINDOW 1
#define ACCEL_MAIN 1            // normal state
#define ACCEL_SLIDESHOW 2       // during a slide show
#define ACCEL_LOADING 3         // while loading or dithering
#define ACCEL_SAVING 4          // while saving
#define ACCEL_OPENFILE 5        // Open File dialog
#define ACCEL_PASTEINTO 6       // paste-into placement dialog
#define ACCEL_COLORDLG 7        // colour manipulations dialog
#define MENU_POPUP 1000         // empty popup menu, filled at run time
#define HELPTABLE_MAIN 601
#define HELPSUBTABLE_MAIN 602

// ---- Pointer and icon resources
#define PTR_INFO 114
#define PTR_CROP 202
#define PTR_REDUCE 704
#define PTR_OPENFILE 991
#define PTR_PIXORAN 1007
#define PTR_COLORDLG 1022

// ---- Dialogs
#define DLG_INFO 100            // "Image Information", modeless
#define DLG_CUSTOMCROP 200      // "          Custom Cropping"
#define DLG_OPENFILE 300        // "Open File", modeless
#define DLG_CUSTOMRESIZE 360    // "       Custom Resizing"
#define DLG_SLIDESHOW 400       // "Slide Show"
#define DLG_FILESAVE 500        // "File Save"
#define DLG_SLIDEOPTIONS 520    // "Side Show Options"
#define DLG_OPTIONS 600         // "Options"
#define DLG_REDUCECOLORS 700    // "        Reduce Colors"
#define DLG_JPEGSAVE 900        // "JPEG Save"
#define DLG_ABOUT 1000          // "About Pixoran  About"
#define DLG_PRINT 1100          // "Pixoran Printing"
#define DLG_PASTEINTO 1300      // "Pixoran Paste Into"
#define DLG_COLORS 1400         // "Pixoran Color Manipulations"
#define DLG_TIFFCOMPRESSION 1500 // "TIFF Compression"

// ---- Controls shared by several dialogs
#define IDC_DONOTHING 1101      // hidden default push button that swallows Enter
#define IDC_DATE 150            // sort by date (value of sortOrder)
#define IDC_DIRLIST 151
#define IDC_DRIVES 152
#define IDC_FILELIST 153
#define IDC_HELP154 154
#define IDC_NAME 155            // sort by name (value of sortOrder)
#define IDC_SPIN203 203         // Custom Cropping value / Reduce Colors count
#define IDC_BROWSEMODE 303
#define IDC_CONFIRMDELETE 306
#define IDC_CURRENTFILE 308
#define IDC_QUICKDIR 310
#define IDC_LOWPRIORITYREAD 315

// ---- Image Information (100)
#define IDC_HISTORY 101
#define IDC_INFO_FILELABEL 102
#define IDC_INFO_FORMATLABEL 103
#define IDC_INFO_RESLABEL 104
#define IDC_INFO_DISLABEL 105
#define IDC_INFO_FILE 106
#define IDC_INFO_COLORSLABEL 107
#define IDC_INFO_FORMAT 108
#define IDC_INFO_RES 109
#define IDC_INFO_DIS 110
#define IDC_INFO_COLORS 111
#define IDC_INFO_COMMENT 112
#define IDC_INFO_HIDE 113
#define IDC_INFO_ICON 115
#define IDC_INFO_DISTLABEL 116
#define IDC_INFO_DIST 117

// ---- Custom Cropping (200)
#define IDC_CROP_LABEL 201
#define IDC_CROP_ICON 202
#define IDC_CROP_HELP 204

// ---- Open File (300)
#define IDC_OPEN_HELP 301
#define IDC_OPEN_DELETE 304
#define IDC_OPEN_MASK 305
#define IDC_OPEN_ICON 309
#define IDC_OPEN_PREV 313
#define IDC_OPEN_NEXT 314

// ---- Custom Resizing (360)
#define IDC_RESIZE_WIDTHLABEL 101
#define IDC_RESIZE_FILELABEL 102
#define IDC_RESIZE_HEIGHTLABEL 103
#define IDC_RESIZE_NEWWLABEL 104
#define IDC_RESIZE_NEWHLABEL 105
#define IDC_RESIZE_CURWIDTH 361
#define IDC_RESIZE_CURHEIGHT 362
#define IDC_RESIZE_FILE 363
#define IDC_RESIZE_WIDTH 364
#define IDC_RESIZE_HEIGHT 365
#define IDC_RESIZE_HELP 366
#define IDC_RESIZE_WPERCENT 367
#define IDC_RESIZE_ICON 368
#define IDC_RESIZE_SCALELABEL 369
#define IDC_RESIZE_WLABEL 370
#define IDC_RESIZE_HLABEL 371
#define IDC_RESIZE_HPERCENT 372
#define IDC_RESIZE_ASPECT 373

// ---- Slide Show (400)
#define IDC_SLIDE_ADD 401
#define IDC_SLIDE_REMOVE 403
#define IDC_SLIDE_MASKBTN 404
#define IDC_SLIDE_MANUAL 405
#define IDC_SLIDE_OPTIONS 406
#define IDC_SLIDE_ALL 407
#define IDC_SLIDE_GIF 408
#define IDC_SLIDE_JPG 409
#define IDC_SLIDE_TIMED 411
#define IDC_SLIDE_MASK 412
#define IDC_SLIDE_HELP 413
#define IDC_SLIDE_LIST 415
#define IDC_SLIDE_SAVE 416
#define IDC_SLIDE_LOAD 417
#define IDC_SLIDE_LOOP 450

// ---- File Save (500) and Side Show Options (520)
#define IDC_SAVE_FORMATGROUP 109
#define IDC_SLIDEOPT_CONSTHEIGHT 503
#define IDC_SLIDEOPT_CONSTWIDTH 504
#define IDC_SLIDEOPT_SECONDS 505
#define IDC_FMT_GIF 506
#define IDC_FMT_JPEG 507
#define IDC_FMT_OS2BMP 508
#define IDC_SAVE_NAME 510
#define IDC_FMT_WINBMP 511
#define IDC_SAVE_HELP 512
#define IDC_FMT_TIFF 513
#define IDC_FMT_XBM 514
#define IDC_FMT_SUNRAS 515
#define IDC_FMT_TARGA 516
#define IDC_COLOR_FULL 517
#define IDC_COLOR_GREY 518
#define IDC_COLOR_BW 519
#define IDC_SAVE_DISPLAYED 522
#define IDC_SAVE_LOWPRIORITY 523
#define IDC_SLIDEOPT_RANDOM 524
#define IDC_SAVE_ICON 525
#define IDC_FMT_PBM_ASCII 528
#define IDC_FMT_PBM_RAW 529
#define IDC_FMT_TARGA_RLE 530
#define IDC_SLIDEOPT_LOWPRIORITY 531
#define IDC_FMT_PCX 532
#define IDC_FMT_PNG 540
#define IDC_SAVE65535 65535     // "Save" of the Options and Side Show Options dialogs

// ---- Options (600)
#define IDC_OPT_OVERRIDE 601
#define IDC_OPT_SLIDERS 602     // display mode 602, not visible
#define IDC_OPT_KEEPASPECT 603  // display mode 603
#define IDC_OPT_DISTORT 604     // display mode 604
#define IDC_OPT_QUICK 605
#define IDC_OPT_SMOOTH 606
#define IDC_OPT_JPEGQLABEL 607
#define IDC_OPT_BEST 608
#define IDC_OPT_NOTBAD 609
#define IDC_OPT_JPEGQUALITY 610
#define IDC_OPT_AGGRESSIVE 611
#define IDC_OPT_JPEGGROUP 612
#define IDC_OPT_CROPGROUP 613
#define IDC_OPT_GENERALGROUP 614
#define IDC_OPT_LOADPROGRESS 615
#define IDC_OPT_SAVESGROUP 616
#define IDC_OPT_STARTLABEL 617
#define IDC_OPT_STARTDIR 618
#define IDC_OPT_DEL 619
#define IDC_OPT_SHOWINFO 620
#define IDC_OPT_QUICKLABEL 621
#define IDC_OPT_CROPLABEL 622
#define IDC_OPT_FIXEDSIZE 628
#define IDC_OPT_AUTOORIENT 640  // "Turn photos upright"
#define IDC_OPT_HIGHQUALITY 641 // colour reduction "High quality"
#define IDC_OPT_ADD 312

// ---- Reduce Colors (700)
#define IDC_REDUCE_LABEL1 701
#define IDC_REDUCE_LABEL2 702
#define IDC_REDUCE_CANCEL 703
#define IDC_REDUCE_ICON 704
#define IDC_REDUCE_HELP 705

// ---- JPEG Save (900)
#define IDC_JPEG_SMOOTHFACTOR 903
#define IDC_JPEG_ICON 905
#define IDC_JPEG_HELP 906
#define IDC_JPEG_OPTIMIZE 907

// ---- About (1000)
#define IDC_ABOUT_ICON1 1001
#define IDC_ABOUT_OK 1006
#define IDC_ABOUT_ICON2 1007

// ---- Print (1100)
#define IDC_PRINT_QUEUE 1104
#define IDC_PRINT_LEFT 1106
#define IDC_PRINT_RIGHT 1107
#define IDC_PRINT_TOP 1108
#define IDC_PRINT_BASE 1109
#define IDC_PRINT_CENTER 1111
#define IDC_PRINT_WIDTH 1112
#define IDC_PRINT_DISTORTION 1114
#define IDC_PRINT_LANDSCAPE 1115
#define IDC_PRINT_PAGESIZE 1122
#define IDC_PRINT_FIXLEFT 1123
#define IDC_PRINT_FIXRIGHT 1124
#define IDC_PRINT_FIXWIDTH 1125
#define IDC_PRINT_FIXTOP 1126
#define IDC_PRINT_FIXBASE 1127
#define IDC_PRINT_FIXHEIGHT 1128
#define IDC_PRINT_HEIGHT 1131
#define IDC_PRINT_ASPECT 1133
#define IDC_PRINT_EPS 1135
#define IDC_PRINT_EPSFILE 1136
#define IDC_PRINT_EPSLABEL 1137
#define IDC_PRINT_COMPRESS 1138
#define IDC_PRINT_PREVIEW 1139

// ---- Colour manipulations (1400)
#define IDC_CLR_RED 1401
#define IDC_CLR_GREEN 1402
#define IDC_CLR_BLUE 1403
#define IDC_CLR_REDLABEL 1404
#define IDC_CLR_GREENLABEL 1405
#define IDC_CLR_BLUELABEL 1406
#define IDC_CLR_HUE 1407
#define IDC_CLR_HUELABEL 1408
#define IDC_CLR_CANCELDITHER 1410
#define IDC_CLR_DYNAMIC 1411
#define IDC_CLR_BWDITHER 1412
#define IDC_CLR_REDUCE 1413
#define IDC_CLR_FSDITHER 1414
#define IDC_CLR_DISTANCE 1415
#define IDC_CLR_REDSPIN 1416
#define IDC_CLR_GREENSPIN 1417
#define IDC_CLR_BLUESPIN 1418
#define IDC_CLR_HUESPIN 1419
#define IDC_CLR_SATLABEL 1420
#define IDC_CLR_SAT 1421
#define IDC_CLR_SATSPIN 1422
#define IDC_CLR_VALUELABEL 1423
#define IDC_CLR_VALUESPIN 1424
#define IDC_CLR_VALUE 1425
#define IDC_CLR_BRIGHT 1426
#define IDC_CLR_BRIGHTSPIN 1427
#define IDC_CLR_LOWPRIORITY 1430
#define IDC_CLR_GREY 1432
#define IDC_CLR_HSV 1433
#define IDC_CLR_RGB 1434
#define IDC_CLR_TEST 417

// ---- TIFF Compression (1500)
#define IDC_TIFF_NONE 1501
#define IDC_TIFF_LZW 1502
#define IDC_TIFF_PACKBITS 1503
#define IDC_TIFF_G3 1504
#define IDC_TIFF_G4 1505
#define IDC_TIFF_ICON 1506

// ---- Commands (WM_COMMAND ids of menus, accelerators and the program)
#define CMD_LOAD 20
#define CMD_OPTIONS 100
#define CMD_OPEN 101
#define CMD_QUIT 109
#define CMD_FILES 110             // "Files" submenu
#define CMD_HELPMENU 600          // "Help" submenu
#define CMD_HELP_CONTENTS 601
#define CMD_ABOUT 602
#define CMD_HELP_INDEX 603
#define CMD_KEYS_HELP 604
#define CMD_SAVE 950
#define CMD_SLIDESHOW 951
#define CMD_MANIPULATIONS 952     // submenu
#define CMD_FLIP 953              // submenu
#define CMD_FLIP_VERTICAL 954
#define CMD_FLIP_HORIZONTAL 955
#define CMD_ROTATE 956            // submenu
#define CMD_ROTATE_CW 957
#define CMD_ROTATE_CCW 958
#define CMD_BRIGHTEN 959
#define CMD_DARKEN 960
#define CMD_BW_DITHER 961
#define CMD_RESIZE 963            // submenu
#define CMD_RESIZE_PLUS 964
#define CMD_RESIZE_MINUS 965
#define CMD_RESIZE_CUSTOM 966
#define CMD_REDUCE_COLORS 967
#define CMD_CROP 968
#define CMD_AUTOCROP 969          // submenu
#define CMD_AUTOCROP_REGULAR 970
#define CMD_AUTOCROP_STRICT 971
#define CMD_AUTOCROP_AVERAGE 972
#define CMD_AUTOCROP_LOOSE 973
#define CMD_AUTOCROP_CUSTOM 974
#define CMD_GREY 975
#define CMD_ZOOM 976
#define CMD_FIT_SCREENS 980       // submenu
#define CMD_FIT_640 981
#define CMD_FIT_800 982
#define CMD_FIT_1024 983
#define CMD_IMAGE_INFO 984
#define CMD_REFRESH 985
#define CMD_SLIDE_PAUSE 986
#define CMD_SLIDE_STOP 987
#define CMD_INVERT 988
#define CMD_NEXT 989
#define CMD_BATCH 990
#define CMD_OPEN_MINIMIZE 992     // Space in the Open File dialog
#define CMD_PRINT 993
#define CMD_COPY 994
#define CMD_PASTE 995
#define CMD_DISTANCE 996
#define CMD_FS_DITHER 997
#define CMD_PREVIOUS 998
#define CMD_EDIT 999              // "Edit" submenu
#define CMD_TOGGLE_TITLE 1001
#define CMD_SAVE_POSITIONS 1002
#define CMD_SLIDE_FROM_FILE 1003
#define CMD_PLACE_RIGHT 1004
#define CMD_PLACE_LEFT 1005
#define CMD_PLACE_DOWN 1006
#define CMD_PLACE_UP 1007
#define CMD_PLACE_RIGHT5 1008
#define CMD_PLACE_LEFT5 1009
#define CMD_PLACE_DOWN5 1010
#define CMD_PLACE_UP5 1011
#define CMD_PASTE_INTO_CLIPBOARD 1012
#define CMD_FIT_DISPLAYED 1013
#define CMD_PLACE_GROW 1014
#define CMD_PLACE_SHRINK 1015
#define CMD_PASTE_INTO_FILE 1016
#define CMD_AGGRESSIVE 1017
#define CMD_LOW_PRIORITY_DITHER 1019
#define CMD_COLOR_CENTER 1021

// ---- Private messages
#define UM_REALIZE 1018           // client: realize the palette now
#define UM_DITHER_DONE 1020       // colour dialog: the dither thread has finished
// Workers hand the picture back to the main thread with these (sent to the
// client): a decoded picture (mp1 a LoadedPicture), the end of the dither to
// the system colours (mp1 nonzero: show the Open File dialog again), the end
// of a slide show.
#define UM_PICTURE_READY 1040
#define UM_DITHER_FINISHED 1041
#define UM_SLIDESHOW_ENDED 1042

// ---- Resource tables (resources/*.cpp)
extern const DLGDEF pixoranDialogs[];
extern const ULONG pixoranDialogCount;
extern const MENUTREEDEF pixoranMenus[];
extern const ULONG pixoranMenuCount;
extern const ACCELTABLEDEF pixoranAccelTables[];
extern const ULONG pixoranAccelTableCount;
// The menu tree built into the system menu and the popup menu.
extern const MENUDEF programMenuTree[];
extern const ULONG programMenuTreeCount;

// Registers every dialog template, menu and accelerator table, once.
void RegisterResources();
// Help panels: the help table of the main window and its subtable.
void RegisterHelpTables();
