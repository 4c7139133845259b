# Writes the small hostile fixtures of the Targa, PNM, PCX, Sun raster, X11
# bitmap and Utah RLE tests (and the fuzz corpus) into the folders beside it.
import struct, os
root=os.path.dirname(os.path.abspath(__file__))
def w(sub,name,data):
    d=os.path.join(root,sub); os.makedirs(d,exist_ok=True)
    if isinstance(data,str): data=data.encode('latin-1')
    open(os.path.join(d,name),'wb').write(data)

# Targa
def tga(type_,wd,ht,bits,desc=0,maptype=0,origin=0,length=0,mapbits=0,idlen=0):
    return struct.pack('<BBBHHBHHHHBB',idlen,maptype,type_,origin,length,mapbits,0,0,wd,ht,bits,desc)
w('targa','trunc_header.tga',tga(2,2,2,24)[:10])
w('targa','trunc_id.tga',tga(2,2,2,24,idlen=50)+b'abcde')
w('targa','trunc_data.tga',tga(2,2,2,24)+b'\1\2\3\4\5')
w('targa','trunc_rle.tga',tga(10,2,2,24)+b'\x81\1\2\3')
w('targa','bad_type.tga',tga(4,2,2,24)+bytes(12))
w('targa','mapped_without_map.tga',tga(9,2,2,8)+bytes(4))
w('targa','bad_map_entry_size.tga',tga(1,2,2,8,maptype=1,length=2,mapbits=12)+bytes(10))
w('targa','bad_pixel_size.tga',tga(2,2,2,7)+bytes(10))
w('targa','too_many_colors.tga',tga(1,1,1,8,maptype=1,origin=16000,length=383,mapbits=24)+bytes(383*3+1))
w('targa','zero_height.tga',tga(2,4,0,24))
w('targa','short_for_size.tga',tga(2,10000,10000,24)+bytes(10))
w('targa','huge.tga',tga(2,65535,65535,24)+bytes(30))
w('targa','rle_past_end.tga',tga(10,3,2,24,desc=0x20)+b'\x84\1\2\3'+b'\xff\4\5\6')
w('targa','index_beyond_map.tga',tga(1,4,1,8,maptype=1,length=2,mapbits=24)+bytes([1,2,3,4,5,6])+bytes([0,1,5,255]))

# PNM
w('pnm','bad_magic.pnm','Q6 1 1 255\n\0\0\0')
w('pnm','p7.pnm','P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\0')
w('pnm','maxval_0.pgm','P2 1 1 0 0\n')
w('pnm','maxval_65536.pgm','P2 1 1 65536 5\n')
w('pnm','maxval_2_32.ppm','P3 1 1 4294967296 1 2 3\n')
w('pnm','header_garbage.ppm','P6 1 z1 255\n\0\0\0')
w('pnm','pixel_garbage.pgm','P2 2 1 255 1 a2\n')
w('pnm','pixel_garbage.pbm','P1 2 1 0 2\n')
w('pnm','width_20_digits.pbm','P4 12345678901234567890 1\n\0')
w('pnm','zero_width.pgm','P5 0 5 255\n')
w('pnm','huge_in_few_bytes.ppm','P6 100000 100000 255\n\1\2\3')
w('pnm','cut_mid_token.ppm','P3 2 1 255 10 20 3')
w('pnm','sample_above_maxval.ppm','P6 2 1 100\n'+'\xc8\x10\x64\x65\x00\xff')

# PCX
def pcx(bits,planes,wd,ht,bpl,manu=10,enc=1,pal=None):
    h=struct.pack('<BBBBHHHHHH',manu,5,enc,bits,0,0,wd-1,ht-1,wd,ht)
    h+=pal if pal else bytes(48)
    h+=bytes([0,planes])+struct.pack('<HH',bpl,1)+bytes(58)
    assert len(h)==128
    return h
w('pcx','not_pcx.pcx',pcx(8,1,2,2,2,manu=11)+bytes(8))
w('pcx','bad_encoding.pcx',pcx(8,1,2,2,2,enc=2)+bytes(8))
w('pcx','trunc_header.pcx',pcx(8,1,2,2,2)[:50])
w('pcx','trunc_data.pcx',pcx(8,1,4,4,4)+b'\xc4\x01\x02')
w('pcx','trunc_run.pcx',pcx(8,1,4,4,4)+b'\x01\x02\x03\xc5')
w('pcx','planes_255.pcx',pcx(1,255,8,1,1)+bytes(255))
w('pcx','bits8_planes3.pcx',pcx(8,3,2,2,2)+bytes(12))
w('pcx','run_past_end.pcx',pcx(8,1,4,2,4)+b'\x01\x02\x03\x04\xff\x07'+b'\x0c'+bytes(768))
w('pcx','no_palette_marker.pcx',pcx(8,1,2,2,2)+b'\x01\x02\x03\x04')
w('pcx','short_palette.pcx',pcx(8,1,2,2,2)+b'\x01\x02\x03\x04\x0c'+bytes(100))
w('pcx','bpl_0.pcx',pcx(8,1,20,3,0)+b'\x0c'+bytes(768))
w('pcx','bpl_1.pcx',pcx(8,1,20,3,1)+b'\x05\x06\x07\x0c'+bytes(768))
w('pcx','bpl_short_1bit.pcx',pcx(1,4,30,2,1)+bytes(8))
w('pcx','huge.pcx',struct.pack('<BBBBHHHHHH',10,5,1,8,0,0,65534,65534,0,0)+bytes(48)+bytes([0,1])+struct.pack('<HH',65535,1)+bytes(58)+bytes(20))

# Sun raster
def sun(wd,ht,depth,length,type_,maptype,maplen,le=False):
    f='<' if le else '>'
    return struct.pack(f+'8I',0x59a66a95,wd,ht,depth,length,type_,maptype,maplen)
w('sunras','not_sun.ras',b'\x59\xa6\x6a\x96'+bytes(40))
w('sunras','depth_4.ras',sun(2,2,4,0,1,0,0)+bytes(8))
w('sunras','type_4.ras',sun(2,2,8,0,4,0,0)+bytes(8))
w('sunras','maptype_3.ras',sun(2,2,8,0,1,3,0)+bytes(8))
w('sunras','trunc_header.ras',sun(2,2,8,0,1,0,0)[:20])
w('sunras','trunc_data.ras',sun(4,4,8,16,1,0,0)+bytes(10))
w('sunras','maplen_ffffffff.ras',sun(2,2,8,4,1,1,0xffffffff)+bytes(40))
w('sunras','short_for_size.ras',sun(10000,10000,8,0,1,0,0)+bytes(10))
w('sunras','huge.ras',sun(100000,100000,8,0,1,0,0)+bytes(40))
w('sunras','run_at_end.ras',sun(4,2,8,0,2,0,0)+b'\x80\x06\x07\x80')
w('sunras','length_beyond_file.ras',sun(2,2,8,0x7fffffff,1,0,0)+bytes([1,2,3,4]))

# XBM
w('xbm','no_define.xbm','static char x_bits[] = { 0x00 };\n')
w('xbm','bad_width.xbm','#define x_width abc\n#define x_height 1\nstatic char x_bits[] = { 0x00 };\n')
w('xbm','no_height.xbm','#define x_width 8\nstatic char x_bits[] = { 0x00 };\n')
w('xbm','bad_height.xbm','#define x_width 8\n#define x_height\nstatic char x_bits[] = { 0x00 };\n')
w('xbm','no_data.xbm','#define x_width 8\n#define x_height 1\nstatic char x_bits[] = { };\n')
w('xbm','too_few_bytes.xbm','#define x_width 16\n#define x_height 2\nstatic char x_bits[] = { 0x01, 0x02, 0x03 };\n')
w('xbm','cut_in_byte.xbm','#define x_width 8\n#define x_height 1\nstatic char x_bits[] = { 0x0')
w('xbm','negative_width.xbm','#define x_width -8\n#define x_height 1\nstatic char x_bits[] = { 0x00 };\n')
w('xbm','huge_width.xbm','#define x_width 99999999999999999999\n#define x_height 1\nstatic char x_bits[] = { 0x00 };\n')
w('xbm','too_many_bytes.xbm','#define x_width 8\n#define x_height 1\nstatic char x_bits[] = { 0x01, 0x02, 0x03 };\n')
w('xbm','bad_tokens.xbm','#define x_width 8\n#define x_height 2\nstatic char x_bits[] = { 0xZZ, 0x-1 };\n')

# Utah RLE
def rle(wd,ht,flags,ch,bits,mapch,maplog,bg=None,extra=b''):
    h=struct.pack('<BBHHHHBBBBB',0x52,0xcc,0,0,wd,ht,flags,ch,bits,mapch,maplog)
    bg=bg if bg is not None else bytes(ch)
    h+=bg
    if ch%2==0: h+=b'\0'
    return h+extra
w('rle','bad_magic.rle',b'\x52\xcd'+bytes(30))
w('rle','trunc_header.rle',rle(2,2,0,3,8,0,0)[:9])
w('rle','trunc_map.rle',rle(2,2,0,3,8,3,8,extra=bytes(100)))
w('rle','huge_map.rle',rle(2,2,0,3,8,1,200,extra=bytes(10)))
w('rle','channels_0.rle',rle(2,2,0,0,8,0,0)+b'\x07\x00')
w('rle','channels_2.rle',rle(2,2,0,2,8,0,0)+b'\x07\x00')
w('rle','bits_16.rle',rle(2,2,0,3,16,0,0)+b'\x07\x00')
w('rle','mapch_2.rle',rle(2,2,0,3,8,2,1,extra=bytes(8))+b'\x07\x00')
w('rle','mapch_3_grey.rle',rle(2,2,0,1,8,3,1,extra=bytes(12))+b'\x07\x00')
w('rle','width_0.rle',rle(0,2,0,1,8,0,0)+b'\x07\x00')
# runs and skips beyond the width, long runs of 0xFFFF, channel 255 data
ops=b'\x06\x00\x01\x00'+b'\x03\x05'+b'\x06\x02\x09\x00'+b'\x46\x00\xff\xff\x01\x00'+b'\x41\x00\xff\xff'+b'\x06\x00\x01\x00'
w('rle','beyond_width.rle',rle(3,2,0,1,8,0,0)+ops+b'\x07\x00')
ops255=b'\x02\xff'+b'\x05\x01\x0a\x0b'+b'\x02\x00'+b'\x06\x02\x33\x00'+b'\x07\x00'
w('rle','channels_255.rle',rle(3,1,0,255,8,0,0,bg=bytes(255))+ops255)
w('rle','huge.rle',rle(65535,65535,0,3,8,0,0)+b'\x07\x00')
print('ok')
