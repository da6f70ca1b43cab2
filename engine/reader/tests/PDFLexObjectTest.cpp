/*
 * Builds lexer object trees by hand and checks how they convert numbers, look up keys, copy, clear
 * and free themselves. Nodes own each other through unique_ptr: an array holds its first element
 * and each element owns the next, so one pointer keeps a whole chain alive. DescribePDFObject
 * turns a tree into one line of text, which lets a test compare a nested structure at once.
 */
#include "engine/reader/PDFLexObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<S_PDF_Lex_Object> Token(int kind, std::string_view text) {
  auto object = std::make_unique<S_PDF_Lex_Object>();
  object->kind = kind;
  object->SetText(text);
  return object;
}

std::unique_ptr<S_PDF_Lex_Object> Name(std::string_view text) { return Token(PDF_KIND_NAME, text); }

TEST(PDFLexObject, GetNumberReadsIntegersAndReals) {
  struct Case {
    const char* text;
    double number;
    int integer;
  };
  // Reading stops at the first character that cannot continue the number, so "1.5.2" gives 1.5 and
  // "12abc" gives 12. GetInt cuts toward zero, 612.5 to 612, and values outside 32 bits stop at
  // the nearest limit.
  const Case cases[] = {
      {"3", 3.0, 3},
      {"-.5", -0.5, 0},
      {"1.5.2", 1.5, 1},
      {"-", 0.0, 0},
      {"612.5", 612.5, 612},
      {"+17", 17.0, 17},
      {"007", 7.0, 7},
      {"", 0.0, 0},
      {"12abc", 12.0, 12},
      {"99999999999", 2147483647.0, 2147483647},
      {"-99999999999", -2147483648.0, -2147483647 - 1},
      {"inf.", 0.0, 0},
      {"4.", 4.0, 4},
  };
  for (const Case& c : cases) {
    S_PDF_Lex_Object object;
    object.kind = PDF_KIND_NUMBER;
    object.SetText(c.text);
    EXPECT_DOUBLE_EQ(object.GetNumber(), c.number) << c.text;
    EXPECT_EQ(object.GetInt(), c.integer) << c.text;
  }
}

TEST(PDFLexObject, LookupFindsFirstOccurrenceExactly) {
  S_PDF_Lex_Object dictionary;
  dictionary.kind = PDF_KIND_DICTIONARY;
  dictionary.AppendPair(Name("Type"), Name("Page"));
  dictionary.AppendPair(Name("Count"), Token(PDF_KIND_NUMBER, "1"));
  dictionary.AppendPair(Name("Count"), Token(PDF_KIND_NUMBER, "2"));
  auto reference = Token(PDF_KIND_REFERENCE, "7");
  reference->objNum = 7;
  reference->genNum = 0;
  dictionary.AppendPair(Name("Parent"), std::move(reference));

  S_PDF_Lex_Object* value = nullptr;
  ASSERT_TRUE(dictionary.Lookup("Count", value));
  EXPECT_EQ(value->Text(), "1");
  ASSERT_TRUE(dictionary.Lookup("Parent", value));
  EXPECT_EQ(value->kind, PDF_KIND_REFERENCE);
  EXPECT_EQ(value->objNum, 7);

  // Starts as a non-null pointer, so the check below proves that a failed lookup resets it.
  value = &dictionary;
  EXPECT_FALSE(dictionary.Lookup("count", value));
  EXPECT_EQ(value, nullptr);
  EXPECT_FALSE(dictionary.Lookup("Typ", value));
  EXPECT_FALSE(dictionary.Lookup("Types", value));
  EXPECT_EQ(DescribePDFObject(dictionary), "<< /Type /Page /Count 1 /Count 2 /Parent 7 0 R >>");
}

TEST(PDFLexObject, CopyIsDeepAndKeepsEveryByte) {
  S_PDF_Lex_Object array;
  array.kind = PDF_KIND_ARRAY;
  array.AppendElement(Token(PDF_KIND_NUMBER, "1"));
  // The explicit length keeps the NUL byte; a plain literal would end at "a".
  array.AppendElement(Token(PDF_KIND_STRING, std::string_view("a\0b", 3)));
  auto inner = std::make_unique<S_PDF_Lex_Object>();
  inner->kind = PDF_KIND_DICTIONARY;
  inner->AppendPair(Name("K"), Token(PDF_KIND_BOOLEAN, "true"));
  array.AppendElement(std::move(inner));

  // The source is changed and then cleared before the copy is inspected, so storage shared between
  // the two would show up.
  S_PDF_Lex_Object copy(array);
  array.first->next->text[0] = 'z';
  array.Clear();
  ASSERT_EQ(copy.kind, PDF_KIND_ARRAY);
  EXPECT_EQ(DescribePDFObject(copy), "[1 (a\\000b) << /K true >>]");
  EXPECT_EQ(copy.first->next->length, 3);

  // Copying an element copies the elements after it as well.
  S_PDF_Lex_Object second(copy.first->next.get());
  ASSERT_NE(second.next, nullptr);
  EXPECT_EQ(second.next->kind, PDF_KIND_DICTIONARY);
  EXPECT_EQ(second.next->next, nullptr);

  S_PDF_Lex_Object fromNull(static_cast<const S_PDF_Lex_Object*>(nullptr));
  EXPECT_EQ(fromNull.kind, PDF_KIND_NONE);
  EXPECT_EQ(fromNull.length, -1);
  EXPECT_EQ(fromNull.objNum, -1);
  S_PDF_Dict_Pair emptyPair(static_cast<const S_PDF_Dict_Pair*>(nullptr));
  EXPECT_EQ(emptyPair.key, nullptr);
}

TEST(PDFLexObject, ClearKeepsNumbersAndBuffer) {
  S_PDF_Lex_Object object;
  object.objNum = 4;
  object.genNum = 1;
  object.kind = PDF_KIND_ARRAY;
  object.text.reserve(500);
  object.AppendElement(Token(PDF_KIND_NULL, "null"));
  object.Clear();
  EXPECT_EQ(object.kind, PDF_KIND_NONE);
  EXPECT_EQ(object.length, -1);
  EXPECT_EQ(object.first, nullptr);
  EXPECT_EQ(object.objNum, 4);
  EXPECT_EQ(object.genNum, 1);
  // The reserved space survives Clear, so an object that is reused need not allocate again for
  // text of that size.
  EXPECT_GE(object.text.capacity(), 500u);
}

TEST(PDFLexObject, LongChainsFreeAndCopyWithoutDeepRecursion) {
  S_PDF_Lex_Object array;
  array.kind = PDF_KIND_ARRAY;
  std::unique_ptr<S_PDF_Lex_Object>* tail = &array.first;
  // Each node owns the next, so a default destructor would nest one call per node, 300000 deep,
  // and likely exhaust the stack. Holding the address of the empty next slot appends without
  // walking the chain.
  for (int i = 0; i < 300000; ++i) {
    *tail = Token(PDF_KIND_NUMBER, "0");
    tail = &(*tail)->next;
  }
  S_PDF_Lex_Object copy(array);
  EXPECT_EQ(copy.first->kind, PDF_KIND_NUMBER);
}

}  // namespace
