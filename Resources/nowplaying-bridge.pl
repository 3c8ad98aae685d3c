#!/usr/bin/perl
# Starts the now-playing bridge: loads the library whose path is the first argument and hands the
# process to its boot function. From then on the library reads commands from standard input and
# writes JSON lines to standard output, and it ends the process itself on "quit" or at the end of
# its input. Uses nothing but the loader built into perl, whose functions its boot call defines:
# no module file is read (DynaLoader.pm, strict and warnings alone would hold about a megabyte of
# the bridge's memory for as long as it runs), and no library path from the environment is needed.
DynaLoader::boot_DynaLoader('DynaLoader');

my $library = shift @ARGV;
defined $library && length $library
    or die "nowplaying-bridge: не указан путь к библиотеке\n";

my $handle = DynaLoader::dl_load_file($library, 0)
    or die "nowplaying-bridge: библиотека не загрузилась: " . DynaLoader::dl_error() . "\n";
my $symbol = DynaLoader::dl_find_symbol($handle, 'boot_QuillmereMedia')
    or die "nowplaying-bridge: нет boot_QuillmereMedia: " . DynaLoader::dl_error() . "\n";
my $boot = DynaLoader::dl_install_xsub('QuillmereMedia::bootstrap', $symbol);

# Returns only when start-up failed: the library has written its error line by then, and its
# input thread, which would otherwise end the process, never started.
$boot->();
exit 1;
